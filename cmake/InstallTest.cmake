# Tests of what `cmake --install` and the Debian package deliver. Included
# from the top-level CMakeLists.txt after enable_testing() and after
# cmake/Packaging.cmake. Run alone with `ctest -L install`.
#
# A sanitizer build is not what anyone installs: its package would depend on
# the sanitizer runtimes. Such builds leave these tests out; scripts/test.sh
# runs them on a plain Release build.
if(LUMPORT_SANITIZE)
  message(STATUS "LUMPORT_SANITIZE: the install and package tests are not built")
  return()
endif()
add_test(NAME install_tree
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh
                 ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                 $<TARGET_FILE:lumport> ${PROJECT_VERSION})
add_test(NAME install_debian_package
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/package_test.sh
                 ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
# Both run the project's install script, which writes install_manifest.txt in
# the build folder. A missing packaging or lint tool makes them skip (77).
set_tests_properties(install_tree install_debian_package PROPERTIES
                     LABELS install RESOURCE_LOCK lumport_install_manifest SKIP_RETURN_CODE 77)

# Tests of what `cmake --install` and the Debian package deliver. Included
# from the top-level CMakeLists.txt after enable_testing() and after
# cmake/Packaging.cmake. Run alone with `ctest -L install`.
add_test(NAME install_tree
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh
                 ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                 $<TARGET_FILE:lumport>)
add_test(NAME install_debian_package
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/package_test.sh
                 ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
# Both run the project's install script, which writes install_manifest.txt in
# the build folder.
set_tests_properties(install_tree install_debian_package PROPERTIES
                     LABELS install RESOURCE_LOCK lumport_install_manifest)

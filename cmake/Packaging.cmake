# Install layout and the Debian package. Included from the top-level
# CMakeLists.txt after the lumport target is defined.
#
#   cmake --install build --prefix /usr     # or DESTDIR=... cmake --install build
#   cpack --config build/CPackConfig.cmake  # writes lumport_<version>-1_<arch>.deb
if(WIN32)
  # Windows: one folder, unpacked from a ZIP anywhere. LUMPORT.MAP sits beside
  # lumport.exe, where the tool finds it when the current folder has none.
  #
  #   cpack --config build-win/CPackConfig.cmake  # writes lumport-<version>-win64.zip
  install(TARGETS lumport RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LUMPORT.MAP DESTINATION .)
  file(GLOB lumport_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  install(FILES ${lumport_docs} ${PROJECT_SOURCE_DIR}/docs/screenshot.png DESTINATION docs)
  # The manual page as HTML, which Windows reads in any browser.
  find_program(LUMPORT_MANDOC mandoc)
  if(LUMPORT_MANDOC)
    add_custom_command(OUTPUT lumport.html
                       COMMAND ${LUMPORT_MANDOC} -Thtml ${PROJECT_BINARY_DIR}/lumport.1 > lumport.html
                       DEPENDS ${PROJECT_BINARY_DIR}/lumport.1 VERBATIM)
    add_custom_target(lumport_html ALL DEPENDS lumport.html)
    install(FILES ${PROJECT_BINARY_DIR}/lumport.html DESTINATION docs)
  else()
    message(STATUS "mandoc not found: the ZIP goes without docs/lumport.html, the manual page")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/examples/e1m1.wad ${PROJECT_SOURCE_DIR}/examples/FREEDOOM-COPYRIGHT.txt
          DESTINATION examples)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME lumport)
  set(CPACK_PACKAGE_VENDOR "the lumport contributors")
  set(CPACK_PACKAGE_FILE_NAME lumport-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS lumport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Read when the current directory has no LUMPORT.MAP: the binary finds it
# from its own place, PREFIX/bin -> PREFIX/share/lumport.
install(FILES ${PROJECT_SOURCE_DIR}/LUMPORT.MAP
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lumport)

# The manual page names the installed files, so it is configured when it is
# installed, under the prefix given then (cmake --install --prefix, CPack).
foreach(dir DATADIR DOCDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(lumport_page_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(lumport_page_${dir} "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(LUMPORT_WINDOWS_PAGE 0)
  set(LUMPORT_DATADIR \"${lumport_page_DATADIR}\")
  set(LUMPORT_DOCDIR \"${lumport_page_DOCDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/docs/lumport.1.in\" \"${PROJECT_BINARY_DIR}/installed/lumport.1\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/installed/lumport.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The documents keep the repository's layout, so README.md's links to
# docs/ work where it is installed too.
file(GLOB lumport_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${lumport_docs} ${PROJECT_SOURCE_DIR}/docs/screenshot.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The Freedoom level travels with its own licence, as that licence requires.
install(FILES ${PROJECT_SOURCE_DIR}/examples/e1m1.wad
              ${PROJECT_SOURCE_DIR}/examples/FREEDOOM-COPYRIGHT.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Debian wants a name and a mail address here. The default's address is in
# the reserved .invalid domain: it is well-formed, and plainly nobody's, so a
# package meant for others must name its real maintainer.
set(LUMPORT_PACKAGE_MAINTAINER "lumport contributors <maintainer@lumport.invalid>" CACHE STRING
    "Maintainer field of the Debian package, \"Name <address>\"; give your own when publishing it")

set(CPACK_GENERATOR DEB)
# Staged through DESTDIR, so the install sees the package's own prefix
# (/usr), which the manual page then names, and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME lumport)
set(CPACK_PACKAGE_VENDOR "the lumport contributors")
set(CPACK_PACKAGE_CONTACT "${LUMPORT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert DOOM 1 PWADs into DOOM 2 PWADs")
set(CPACK_PACKAGE_DESCRIPTION
"lumport turns a DOOM 1 patch WAD (a PWAD of add-on levels) into a PWAD that
plays in DOOM 2. It copies the input byte for byte and edits only the copy:
it renames directory entries (E1M1 to MAP01, D_E1M1 to D_RUNNIN, ...), wall
textures in SIDEDEFS and flats in SECTORS, and on request turns Shotguns into
Super Shotguns. The name pairs come from a plain text map file; the default
one, installed in /usr/share/lumport, covers DOOM 1's levels, music,
intermission graphics and the wall textures that DOOM 2 lacks.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMPORT_PACKAGE_MAINTAINER}")
# Debian files its other WAD tools (eureka, zdbsp) under utils; games is for
# programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is worked out by dpkg-shlibdeps (packages dpkg-dev and file).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The converted levels are played with a DOOM 2 engine and a DOOM 2 IWAD.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "doom-engine, freedoom")
set(CPACK_STRIP_FILES ON)
# Debian's layout: compressed manual page, licence as doc/lumport/copyright,
# the binary stripped as dh_strip does. The script sees only CPACK_ variables.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb-layout.cmake)
set(CPACK_LUMPORT_STRIP "${CMAKE_STRIP}")

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "__pycache__")

include(CPack)

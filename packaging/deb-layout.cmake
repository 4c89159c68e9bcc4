# CPack pre-build script: turns the staged install into Debian's layout before
# the .deb is made. Debian wants manual pages gzip-compressed and the licence
# of everything in the package in /usr/share/doc/<package>/copyright; a plain
# `cmake --install` keeps the uncompressed page and LICENSE as they are.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

file(GLOB pages "${root}/share/man/man*/*.[0-9]")
foreach(page IN LISTS pages)
  # -n leaves out name and time stamp, so the package is reproducible.
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()

file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/copyright"
     "${root}/share/doc/${CPACK_PACKAGE_NAME}/copyright" ONLY_IF_DIFFERENT)
# The copyright file holds the MIT licence word for word; a second copy is
# what lintian calls an extra licence file. Freedoom's notice stays beside the
# example level, as Freedoom's licence asks.
file(REMOVE "${root}/share/doc/${CPACK_PACKAGE_NAME}/LICENSE")

# CPack's stripping keeps the compiler's .comment and the .note sections;
# dh_strip takes them out too.
execute_process(COMMAND "${CPACK_LUMPORT_STRIP}" --remove-section=.comment --remove-section=.note
                        "${root}/bin/${CPACK_PACKAGE_NAME}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot strip ${root}/bin/${CPACK_PACKAGE_NAME}")
endif()

# Debian wants a changelog.Debian.gz in every package that has a Debian
# revision; this one records only which upstream version was packaged.
# string(TIMESTAMP) honours SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog "${root}/share/doc/${CPACK_PACKAGE_NAME}/changelog.Debian")
file(WRITE "${changelog}"
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Package lumport ${CPACK_PACKAGE_VERSION}, built with CPack.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
execute_process(COMMAND gzip -9nf "${changelog}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot compress ${changelog}")
endif()

# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS). CPack writes
# the -dbgsym package's md5sums with the absolute paths of its staging folder, so dpkg
# could never verify a file of it, and gives the package no documentation folder. The
# .ddeb is unpacked, given what Debian's own debug packages have (md5sums relative to
# the root, symbol files not executable, usr/share/doc/<name>-dbgsym as a link to the
# documentation of the package it belongs to, on whose exact version it depends), and
# packed again.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.ddeb$")
    continue()
  endif()
  set(unpacked ${package}.unpacked)
  file(REMOVE_RECURSE ${unpacked})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${package} ${unpacked} COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE symbol_files RELATIVE ${unpacked} ${unpacked}/usr/*)
  set(md5sums "")
  foreach(file ${symbol_files})
    file(CHMOD ${unpacked}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 ${unpacked}/${file} sum)
    string(APPEND md5sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE ${unpacked}/DEBIAN/md5sums "${md5sums}")

  file(MAKE_DIRECTORY ${unpacked}/usr/share/doc)
  file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${unpacked}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym SYMBOLIC)

  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${unpacked} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${unpacked})
endforeach()

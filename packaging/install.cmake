# What `make install` (cmake --install) puts under the prefix: the two programs in bin/,
# their manual pages in share/man/man1/, and the README, the licence and the changelog in
# share/doc/workshop-cut-order/.
#
# With DEBIAN_PACKAGING the documentation takes the form Debian policy asks of a package:
# the licence stands in the machine-readable copyright file, and the manual pages and
# both changelogs (the upstream one and the package's own) are compressed.
include(GNUInstallDirs)

install(TARGETS talvenor ELVOR038 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(MANUAL_PAGES ${CMAKE_SOURCE_DIR}/man/talvenor.1 ${CMAKE_SOURCE_DIR}/man/ELVOR038.1)
# Each page's title line names the release it describes: a page left behind by a version
# change stops the configure rather than ship with the old number.
foreach(page ${MANUAL_PAGES})
  file(STRINGS ${page} title REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT title MATCHES "\"${PROJECT_NAME} ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "${page}: the title line \"${title}\" does not name ${PROJECT_NAME} ${PROJECT_VERSION}")
  endif()
endforeach()

if(NOT DEBIAN_PACKAGING)
  install(FILES ${MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES CHANGELOG DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog)
  return()
endif()

# gzip -9n: the best compression, and no name or time stamp in the header, so that a
# compressed file changes only when its text does.
find_program(GZIP gzip REQUIRED)
set(COMPRESSED_DIR ${CMAKE_BINARY_DIR}/compressed)
set(COMPRESSED_FILES)
function(compressed_copy source name)
  set(copy ${COMPRESSED_DIR}/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${COMPRESSED_DIR}
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND ${GZIP} -9nf ${copy}
                     DEPENDS ${source} VERBATIM)
  set(COMPRESSED_FILES ${COMPRESSED_FILES} ${copy}.gz PARENT_SCOPE)
endfunction()

foreach(page ${MANUAL_PAGES})
  get_filename_component(name ${page} NAME)
  compressed_copy(${page} ${name})
endforeach()
compressed_copy(${CMAKE_SOURCE_DIR}/CHANGELOG changelog)
compressed_copy(${CMAKE_SOURCE_DIR}/packaging/debian/changelog changelog.Debian)
add_custom_target(compressed_docs ALL DEPENDS ${COMPRESSED_FILES})

foreach(page ${MANUAL_PAGES})
  get_filename_component(name ${page} NAME)
  install(FILES ${COMPRESSED_DIR}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES README.md packaging/debian/copyright
              ${COMPRESSED_DIR}/changelog.gz ${COMPRESSED_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME})

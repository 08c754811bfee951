# The Debian package, made by CPack from the install rules (make package). Its version
# is the project's, with the package revision of packaging/debian/changelog behind it.
set(PACKAGE_MAINTAINER "The workshop cut-order port developers <maintainers@workshop-cut-order.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(DEBIAN_REVISION 1)

# The package's changelog must speak of the version being packaged: its first line
# names the package and the version, e.g. "workshop-cut-order (1.0.0-1) unstable; ...".
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog DEBIAN_CHANGELOG_TOP LIMIT_COUNT 1)
set(DEBIAN_VERSION ${PROJECT_VERSION}-${DEBIAN_REVISION})
if(NOT DEBIAN_CHANGELOG_TOP MATCHES "^${PROJECT_NAME} \\(${DEBIAN_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins with \"${DEBIAN_CHANGELOG_TOP}\", "
                      "not with an entry for ${PROJECT_NAME} ${DEBIAN_VERSION}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
# Read here rather than named as CPACK_PACKAGE_DESCRIPTION_FILE, whose text CPack hands
# on with XML entities for quotes (suite&apos;s).
file(READ ${CMAKE_SOURCE_DIR}/packaging/debian/description CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped programs in the package, their debug symbols in a -dbgsym package beside it.
# CPack splits the symbols off the programs it finds unstripped, so CPACK_STRIP_FILES,
# which would strip them first, stays off.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/drop_comments.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/mend_dbgsym.cmake)
# Refuses to package a tree that was not configured for the package.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_check.cmake)
set(CPACK_DEBIAN_PACKAGING_TREE ${DEBIAN_PACKAGING})
include(CPack)

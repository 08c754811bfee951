# The compiler and linker flags that Debian builds its packages with, as dpkg-buildflags
# gives them with every hardening feature on: _FORTIFY_SOURCE, -fstack-protector-strong,
# position-independent executables, and -z relro -z now (full RELRO, bind-now).
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  # From the source folder: dpkg-buildflags maps it away in the debug information
  # (-ffile-prefix-map), so that the package does not depend on where it was built.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DPKG_BUILDFLAGS} --get ${kind}
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE DEB_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${DEB_CPPFLAGS} ${DEB_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${DEB_LDFLAGS}")

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

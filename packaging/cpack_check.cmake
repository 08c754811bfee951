# Read by cpack before it packages. A tree configured without DEBIAN_PACKAGING has the
# layout of `make install` (licence and changelog uncompressed, no copyright file) and
# none of Debian's hardening flags, which a Debian package must not have.
if(NOT CPACK_DEBIAN_PACKAGING_TREE)
  message(FATAL_ERROR "This build folder is not configured for the Debian package: "
                      "run `make package`, or configure with -DDEBIAN_PACKAGING=ON "
                      "-DBUILD_TESTING=OFF and run cpack there.")
endif()

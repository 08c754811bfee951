#!/bin/sh
# Builds the Debian package in TREE, a build folder of its own: the programs alone
# (no tests), with Debian's hardening flags and the package's documentation layout.
# The folder stays, so that a second run rebuilds only what changed.
#
#   packaging/make_deb.sh TREE [JOBS]        (make package)
#
# Leaves TREE/<package>_<version>_<arch>.deb and its -dbgsym .ddeb, and names them.
set -eu

tree=${1:?usage: make_deb.sh TREE [JOBS]}
jobs=${2:-2}
source=$(cd "$(dirname "$0")/.." && pwd)

mkdir -p "$(dirname "$tree")"
cmake -S "$source" -B "$tree" -DBUILD_TESTING=OFF -DDEBIAN_PACKAGING=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$tree.configure.log" 2>&1 \
  || { cat "$tree.configure.log"; exit 1; }
rm -f "$tree.configure.log"
cmake --build "$tree" -j "$jobs"
# Packages of an earlier version must not be taken for this one's.
rm -f "$tree"/*.deb "$tree"/*.ddeb
(cd "$tree" && cpack -G DEB >cpack.log 2>&1) || { cat "$tree/cpack.log"; exit 1; }
ls "$tree"/*.deb "$tree"/*.ddeb

#!/bin/sh
# Lays out a fresh demo installation for the upgrade program, with a release waiting in
# its temporary folder:
#
#   <demo-dir>/work/   the current folder: path.dat (root ..\root\), the upgrade program
#                      as ./ELVOR038 and elvor038.txt, a file of its own ("del elvor*.*")
#   <demo-dir>/root/   the root with its eight folders, stand-ins for the four programs of
#                      release 3.8 and dulmenir.exe, a stand-in for the suite's next program
#                      that tells what the upgrade changed
#   <demo-dir>/tools/  upgrade_changes.py, the record-file reader it imports, and its
#                      note of the installation before
#   <demo-dir>/root/_tmp/  release 3.9: talvenor (the built cut-order program), varn01
#                      and ostralin.exe; no vintor, which the root keeps; elvorthm.tmp
#   <demo-dir>/root/_dat/parambas.dat  ekdosi 3.8, diefth ..\zip\, lumora 0
#   <demo-dir>/zip/    the release archives: three "???.zip" and one longer name that stays
#
# usage: make_upgrade_demo.sh <demo-dir> <talvenor-binary> <ELVOR038-binary>
# then:  cd <demo-dir>/work && ./ELVOR038
#
# The root and the archives folder are named relative to work/, so the command lines stay
# far below their limit of 124 bytes wherever the demo folder lies.
set -eu

if [ $# -ne 3 ]; then
  echo "usage: make_upgrade_demo.sh <demo-dir> <talvenor-binary> <ELVOR038-binary>" >&2
  exit 2
fi
demo_dir=$1
talvenor=$2
upgrade=$3
here=$(cd "$(dirname "$0")" && pwd -P)
suite_files=$(dirname "$here")/tools/suite_files.py

for program in "$talvenor" "$upgrade"; do
  if [ ! -x "$program" ]; then
    echo "make_upgrade_demo.sh: $program is not a built program" >&2
    exit 1
  fi
done

rm -rf "$demo_dir"
mkdir -p "$demo_dir"
demo=$(cd "$demo_dir" && pwd -P)
root=$demo/root
work=$demo/work
tools=$demo/tools

mkdir -p "$tools" "$demo/zip"
# The root's folders and the record files, written by the suite's shared writer.
python3 "$suite_files" installation "$root" "$work" '..\root\'
python3 "$suite_files" records "$root/_dat/parambas.dat" 3 \
  lumora 0 "1 hands over to lumorax.exe, anything else to vintor.exe" \
  ekdosi 3.8 "the installed release" \
  diefth '..\zip\' "the folder of the release archives"
python3 "$suite_files" records "$root/_tmp/elvorthm.tmp" 2 3.9 "release 3.9 of the workshop suite"

cp "$upgrade" "$work/ELVOR038"
chmod 755 "$work/ELVOR038"
printf 'Notes of the upgrade program: "del elvor*.*" removes this file with the program.\n' \
  > "$work/elvor038.txt"

# The installed release 3.8: small stand-ins for its four programs.
for name in varn01 vintor talvenor ostralin; do
  printf '#!/bin/sh\necho "%s.exe of release 3.8"\n' "$name" > "$root/$name.exe"
  chmod 755 "$root/$name.exe"
  printf 'object file of %s, release 3.8\n' "$name" > "$root/$name.obj"
done

# Release 3.9 in the temporary folder: the built cut-order program; vintor is not part of
# it, and ostralin only brings its program file.
cp "$talvenor" "$root/_tmp/talvenor.exe"
printf 'object file of talvenor, release 3.9\n' > "$root/_tmp/talvenor.obj"
printf '#!/bin/sh\necho "varn01.exe of release 3.9"\n' > "$root/_tmp/varn01.exe"
printf 'object file of varn01, release 3.9\n' > "$root/_tmp/varn01.obj"
printf '#!/bin/sh\necho "ostralin.exe of release 3.9"\n' > "$root/_tmp/ostralin.exe"

# The archives of the release: "???.zip" takes names of one to three letters.
for name in s39.zip 39.zip a.zip release39.zip; do
  printf 'archive %s\n' "$name" > "$demo/zip/$name"
done

cat > "$root/dulmenir.exe" <<'SCRIPT'
#!/bin/sh
# Demo stand-in for dulmenir.exe, the suite's program that the upgrade hands over to.
root=$(cd "$(dirname "$0")" && pwd -P)
demo=$(dirname "$root")
echo
echo "dulmenir.exe would now start the workshop suite on the new release."
python3 "$demo/tools/upgrade_changes.py" report "$demo" "$demo/tools/before.json"
SCRIPT
chmod 755 "$root/dulmenir.exe"

# What the installation holds before the upgrade, for dulmenir.exe to compare with
# (with the reader of the parameter file that it imports).
cp "$here/upgrade_changes.py" "$suite_files" "$tools/"
python3 "$tools/upgrade_changes.py" snapshot "$demo" "$tools/before.json"

echo "Demo installation for the upgrade in $demo. Run it with:"
echo "  cd $work && ./ELVOR038"

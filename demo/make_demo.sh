#!/bin/sh
# Lays out a fresh demo installation of the cut-order program:
#
#   <demo-dir>/work/   the current folder; path.dat names the root
#   <demo-dir>/root/   the root: _dat (cuts file, parambas.dat), _tmp and the other
#                      folders, talvenor.exe and stand-ins for the suite's programs
#   <demo-dir>/tools/  the sample cuts generator, the first-entry reader and the
#                      suite's record-file writer and reader that both import
#
# usage: make_demo.sh <demo-dir> <talvenor-binary>
# then:  cd <demo-dir>/work && ../root/talvenor.exe
#
# Each stand-in says on the message row what that program of the suite would do now and
# offers to run the cut order again (r) or to leave (q).
set -eu

if [ $# -ne 2 ]; then
  echo "usage: make_demo.sh <demo-dir> <talvenor-binary>" >&2
  exit 2
fi
demo_dir=$1
program=$2
here=$(cd "$(dirname "$0")" && pwd -P)
suite_files=$(dirname "$here")/tools/suite_files.py

if [ ! -x "$program" ]; then
  echo "make_demo.sh: $program is not a built program" >&2
  exit 1
fi

rm -rf "$demo_dir"
mkdir -p "$demo_dir"
demo=$(cd "$demo_dir" && pwd -P)
# The root goes into path.dat between double quotes and into the stand-ins between
# single quotes; a folder name that holds either (or a backslash) would change them.
case $demo in
  *\"* | *\'* | *\\*)
    echo "make_demo.sh: the demo folder must not have quotes or backslashes in its path: $demo" >&2
    exit 1 ;;
esac
root=$demo/root
work=$demo/work
tools=$demo/tools

mkdir -p "$tools" "$demo/zip"
# The root's folders and the record files, written by the suite's shared writer.
python3 "$suite_files" installation "$root" "$work" "$root/"
python3 "$suite_files" records "$root/_dat/parambas.dat" 3 \
  lumora 0 "1 hands over to lumorax.exe, anything else to vintor.exe" \
  ekdosi 3.8 "the installed release" \
  diefth "$demo/zip/" "the folder of the release archives"

# The stand-ins run the scripts from here, so the writer they import comes along.
cp "$here/sample_cuts.py" "$here/first_entry.py" "$suite_files" "$tools/"
python3 "$tools/sample_cuts.py" "$root/_dat/alakopa.dat"

cp "$program" "$root/talvenor.exe"
chmod 755 "$root/talvenor.exe"

# standin NAME PREPARE MESSAGE: root/NAME, a shell script that runs PREPARE (shell
# lines), shows MESSAGE (a shell word, expanded when it runs) and waits for r or q.
standin() {
  cat > "$root/$1" <<SCRIPT
#!/bin/sh
# Demo stand-in for $1, a program of the suite that is not part of this system.
work='$work'
root='$root'
tools='$tools'
$2
message="$3"
if [ ! -t 0 ]; then
  echo "\$message"
  exit 0
fi
# Yellow on black on the message row (row 25), the row cleared first.
printf '\033[25;1H\033[93;40m\033[2K%s$keys\033[0m' "\$message"
saved=\$(stty -g)
while :; do
  stty -icanon -echo min 1 time 0
  key=\$(dd bs=1 count=1 2>/dev/null)
  stty "\$saved"
  case \$key in
    r | R) cd "\$work" && exec ../root/talvenor.exe ;;
    q | Q) printf '\033[25;1H\033[0m\033[2K'; exit 0 ;;
  esac
done
SCRIPT
  chmod 755 "$root/$1"
}

# first_entry TEXT: a message of TEXT and the first entry, which gets what is left of the
# row's 80 columns once TEXT and the keys have theirs.
keys="  r: again  q: leave"
first_entry() {
  printf '%s$(python3 "$tools/first_entry.py" "$root/_dat/alakopa.dat" %d)' \
    "$1" $((80 - ${#1} - ${#keys}))
}
standin vintor.exe "" "$(first_entry "vintor.exe would cut first: ")"
standin lumorax.exe "" "$(first_entry "lumorax.exe (lumora 1) cuts: ")"
standin tirva.exe 'python3 "$tools/sample_cuts.py" "$root/_dat/alakopa.dat"' \
  "tirva.exe, the cutting program, wrote 60 new cuts."
standin morvissa.exe "" "morvissa.exe: the cut-order list was left (Esc)."
standin dulmenir.exe "" "dulmenir.exe would start after an upgrade."

echo "Demo installation in $demo. Run it with:"
echo "  cd $work && ../root/talvenor.exe"

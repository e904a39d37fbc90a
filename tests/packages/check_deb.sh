#!/usr/bin/env bash
# Checks the Debian package with lintian (no error or warning may be left),
# unpacks it into a scratch root, as dpkg would lay it out, and runs what it
# installed: the converter on the demo level (its abcd.89s must equal the one
# the build's converter writes), the editor, on its scripted backend, on a
# copy of the demo level, quillmoor on a fresh home folder, and
# quillmoor-level-tool new followed by the command it prints. The programs
# name themselves, and every command their messages and the installed
# documents quote, as installed.
#   check_deb.sh PACKAGE.deb REFERENCE_CONVERTER
set -uo pipefail

fail() {
  echo "check_deb: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: check_deb.sh PACKAGE.deb REFERENCE_CONVERTER"
deb=$(realpath "$1") || fail "no package at $1"
reference=$(realpath "$2") || fail "no converter at $2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" 2>/dev/null >"$scratch/lintian.txt" ||
    fail "lintian finds errors or warnings in $(basename "$deb"):
$(cat "$scratch/lintian.txt")"
else
  fail "lintian is not installed (tools/dev.sh installs it)"
fi

dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb could not unpack $deb"
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in
  *libsdl2-2.0-0*) ;;
  *) fail "the package does not depend on SDL2's runtime: $depends" ;;
esac
case $depends in
  *libticalcs2-*libticables2-* | *libticables2-*libticalcs2-*) ;;
  *) fail "the package does not depend on the calculator link libraries: $depends" ;;
esac
version=$(dpkg-deb -f "$deb" Version)
bin=$scratch/root/usr/bin
demo=$scratch/root/usr/share/quillmoor/demo
for program in quillmoor quillmoor-editor quillmoor-converter quillmoor-level-tool; do
  [ -x "$bin/$program" ] || fail "no $program in /usr/bin"
  [ -f "$scratch/root/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
  help=$("$bin/$program" --help) || fail "$program --help failed"
  case $help in
    *"Usage: $program"* | *"usage: $program"*) ;;
    *) fail "$program --help does not name $program: $help" ;;
  esac
  [ "$(printf '%s\n' "$help" | tail -n 1)" = "Copyright the Quillmoor developers; MIT licence (see LICENSE)." ] ||
    fail "$program --help does not end with the licence"
done
# The sending program, the one that links the GPL link libraries, says so.
[ -x "$bin/quillmoor-send" ] || fail "no quillmoor-send in /usr/bin"
[ -f "$scratch/root/usr/share/man/man1/quillmoor-send.1.gz" ] || fail "no manual page for quillmoor-send"
help=$("$bin/quillmoor-send" --help) || fail "quillmoor-send --help failed"
case $help in
  "usage: quillmoor-send"*"GNU GPL"*) ;;
  *) fail "quillmoor-send --help does not name itself and the GPL: $help" ;;
esac
for program in quillmoor-editor quillmoor-converter quillmoor-level-tool; do
  readelf -d "$bin/$program" | grep -q 'NEEDED.*libtical' && fail "$program links the calculator link libraries"
done
# The level tool's small start: its picture commands are a program of their
# own, in the kit's folder of programs.
pictures=$scratch/root/usr/libexec/quillmoor/level-tool-pictures
[ -x "$pictures" ] || fail "no level-tool-pictures in /usr/libexec/quillmoor"
readelf -d "$bin/quillmoor-level-tool" | grep -Eq 'NEEDED.*(libSDL2|liblept|libpng|libstdc)' &&
  fail "quillmoor-level-tool links a picture library or the shared C++ runtime"
readelf -d "$pictures" | grep -q 'NEEDED.*libSDL2' || fail "level-tool-pictures does not link SDL2"
grep -q 'quillmoor-send' "$scratch/root/usr/share/doc/quillmoor/copyright" || fail "the copyright file does not name quillmoor-send"
doc=$scratch/root/usr/share/doc/quillmoor
for file in README copyright changelog.gz; do
  [ -f "$doc/$file" ] || fail "no $file in /usr/share/doc/quillmoor"
done
# The user's guide, not the developer's documents.
[ "$(ls "$doc")" = "$(printf 'README\nchangelog.gz\ncopyright')" ] ||
  fail "/usr/share/doc/quillmoor holds more than the user's guide: $(ls "$doc")"
python3 "$(dirname "$0")/check_quoted_commands.py" linux "$bin" "$doc/README" \
  "$scratch"/root/usr/share/man/man1/*.1.gz >"$scratch/quoted.txt" 2>&1 || fail "$(cat "$scratch/quoted.txt")"
# The desktop entry opens a level given to it and says which files it opens;
# it and the level file's type pass the desktop's own check, and in a
# scratch XDG root, as a desktop reads the package, a .lvl is of that type
# and the entry is what opens it.
entry=$scratch/root/usr/share/applications/quillmoor.desktop
validation=$(desktop-file-validate "$entry" 2>&1) && [ -z "$validation" ] ||
  fail "desktop-file-validate finds faults in the desktop entry: $validation"
grep -qx 'Exec=quillmoor %f' "$entry" || fail "no desktop entry that runs quillmoor on the file it is given"
grep -qx 'MimeType=application/x-quillmoor-level;' "$entry" || fail "the desktop entry names no level file type"
xdg=$scratch/xdg
in_xdg() {
  XDG_DATA_HOME=$xdg/data XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME=$xdg/config XDG_CURRENT_DESKTOP=GNOME "$@"
}
mkdir -p "$xdg/data/mime/packages" "$xdg/data/applications" "$xdg/config"
cp "$scratch/root/usr/share/mime/packages/quillmoor.xml" "$xdg/data/mime/packages/" || fail "no MIME package"
in_xdg update-mime-database "$xdg/data/mime" || fail "update-mime-database refuses quillmoor.xml"
cp "$entry" "$xdg/data/applications/"
update-desktop-database "$xdg/data/applications" || fail "update-desktop-database refuses the desktop entry"
[ -f "$scratch/root/usr/share/icons/hicolor/scalable/mimetypes/application-x-quillmoor-level.svg" ] ||
  fail "no icon for the level file type"
mkdir "$xdg/levels"
cp "$demo/vmr.lvl" "$xdg/levels/forest.lvl"
cp "$demo/length.txt" "$xdg/levels/length.txt"
[ "$(in_xdg xdg-mime query filetype "$xdg/levels/forest.lvl")" = application/x-quillmoor-level ] ||
  fail "a .lvl is not of the level file type: $(in_xdg xdg-mime query filetype "$xdg/levels/forest.lvl")"
[ "$(in_xdg xdg-mime query filetype "$xdg/levels/length.txt")" = text/plain ] || fail "length.txt is claimed"
[ "$(in_xdg xdg-mime query default application/x-quillmoor-level)" = quillmoor.desktop ] ||
  fail "the desktop entry does not open level files"
# A level double-clicked in a file manager: xdg-open opens it as the desktop
# does, through the entry the databases name, which runs the package's
# quillmoor on it; the editor (scripted) edits that level. The launched
# editor holds the output's pipe, so the output is complete when it ends.
mkdir "$xdg/levels/forest"
cp "$demo"/* "$xdg/levels/forest/"
printf 'press 0\nwait 2\nrelease 0\nwait 1\n' >"$scratch/open.txt"
opened=$(cd "$scratch" && PATH=$bin:$PATH QUILLMOOR_SCRIPT=$scratch/open.txt in_xdg xdg-open "$xdg/levels/forest/vmr.lvl" 2>&1)
cmp -s "$xdg/levels/forest/vmr.lvl" "$demo/vmr.lvl" && fail "a level opened as a file manager opens it was not edited: $opened"
[ -f "$scratch/root/usr/share/icons/hicolor/scalable/apps/quillmoor.svg" ] || fail "no icon for the desktop entry"
for program in quillmoor quillmoor-editor quillmoor-converter quillmoor-level-tool; do
  [ "$("$bin/$program" --version)" = "$program $version" ] || fail "$program --version: $("$bin/$program" --version)"
done
# Messages name the program as installed.
case $("$bin/quillmoor-level-tool" frobnicate 2>&1) in
  'quillmoor-level-tool: unknown command "frobnicate"; the commands are '*) ;;
  *) fail "the level tool's message: $("$bin/quillmoor-level-tool" frobnicate 2>&1)" ;;
esac

# The documented start: the demo level copied into a folder of one's own.
work=$scratch/level
mkdir -p "$work" "$scratch/expected"
cp "$demo"/* "$work/" || fail "no demo level in /usr/share/quillmoor/demo"
cp "$demo"/* "$scratch/expected/"

(cd "$work" && printf 'vmr.lvl\n1\n' | "$bin/quillmoor-converter" >/dev/null) || fail "the installed converter failed"
(cd "$scratch/expected" && printf 'vmr.lvl\n1\n' | "$reference" >/dev/null) || fail "the build's converter failed"
cmp -s "$work/abcd.89s" "$scratch/expected/abcd.89s" || fail "the installed converter's abcd.89s differs"
# The level named: abcd.89s beside it, wherever the converter runs.
rm "$work/abcd.89s"
(cd "$scratch" && "$bin/quillmoor-converter" "$work/vmr.lvl" 1 >"$scratch/converted.txt") ||
  fail "the installed converter on a level named failed"
cmp -s "$work/abcd.89s" "$scratch/expected/abcd.89s" || fail "the converter did not write abcd.89s beside the level"
grep -q "^$work/abcd.89s written: " "$scratch/converted.txt" || fail "the converter did not say where: $(cat "$scratch/converted.txt")"
# The installed level tool unpacks it, and its send runs quillmoor-send from
# beside it (which names no such cable).
(cd "$work" && "$bin/quillmoor-level-tool" unpack abcd.89s -o unpacked.lvl >/dev/null) || fail "unpack failed"
cmp -s "$work/unpacked.lvl" "$demo/vmr.lvl" || fail "the unpacked level differs from the demo's"
# picture runs level-tool-pictures from the kit's folder of programs.
(cd "$work" && "$bin/quillmoor-level-tool" picture -o level.png >/dev/null 2>&1) || fail "picture failed"
[ "$(head -c 8 "$work/level.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "picture wrote no PNG"
rm -f "$work/level.png"
# Its way out of a sheet it refuses names the level tool that was run, found
# from the kit's folder of programs (the package's bin is not on the PATH).
mkdir "$scratch/png-sheet" && cp "$demo"/* "$scratch/png-sheet/" || fail "no folder for a refused sheet"
convert "$demo/EX.BMP" "png:$scratch/png-sheet/EX.BMP" || fail "no PNG sheet could be made"
said=$(cd "$scratch/png-sheet" && "$bin/quillmoor-level-tool" picture -o level.png 2>&1)
case $said in
  *"in the level folder: $bin/quillmoor-level-tool sheet DRAWING.png") ;;
  *) fail "picture's way out does not name the installed level tool: $said" ;;
esac
sent=$(cd "$work" && "$bin/quillmoor-level-tool" send abcd.89s --cable none 2>&1)
case $sent in
  'quillmoor-level-tool: no cable is called "none"'*) ;;
  *) fail "quillmoor-level-tool send did not run quillmoor-send: $sent" ;;
esac
rm -f "$work/unpacked.lvl"

# Paints the cell under the cursor's start and ends, which saves.
printf 'press 0\nwait 2\nrelease 0\nwait 1\n' >"$scratch/play.txt"
(cd "$work" && QUILLMOOR_SCRIPT="$scratch/play.txt" "$bin/quillmoor-editor" 2>"$scratch/editor.err") ||
  fail "the installed editor failed: $(cat "$scratch/editor.err")"
cmp -s "$work/vmr.lvl" "$demo/vmr.lvl" && fail "the installed editor saved no change"
[ "$(stat -c %s "$work/vmr.lvl")" = "$(stat -c %s "$demo/vmr.lvl")" ] || fail "the saved level changed its size"
# quillmoor on a home folder of its own: the first run fills the level folder
# from the demo and starts the editor there; the next run keeps the edit.
home=$scratch/home
mkdir -p "$home"
run_quillmoor() {
  (cd "$home" && env -u QUILLMOOR_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u QUILLMOOR_DEMO HOME="$home" \
    QUILLMOOR_SCRIPT="$scratch/play.txt" "$bin/quillmoor" "$@" >"$scratch/quillmoor.out" 2>"$scratch/editor.err") ||
    fail "quillmoor $* failed: $(cat "$scratch/editor.err")"
}
# The editor's start-up box (on standard error, scripted) says where.
run_quillmoor
levels=$home/Quillmoor
for file in EX.BMP EDIT.BMP length.txt; do
  cmp -s "$levels/$file" "$demo/$file" || fail "quillmoor did not fill $levels from the demo ($file)"
done
cmp -s "$levels/vmr.lvl" "$demo/vmr.lvl" && fail "the editor quillmoor started saved no change"
grep -qxF "Level folder: $levels" "$scratch/quillmoor.out" || fail "quillmoor did not name the level folder"
grep -qxF "Quillmoor: Your level folder is $levels: the demo level was put there to start with, and the editor saves it there." \
  "$scratch/editor.err" || fail "the editor's start-up box did not say where the level folder is: $(cat "$scratch/editor.err")"
cp "$levels/vmr.lvl" "$scratch/edited.lvl"
printf 'wait 1\n' >"$scratch/play.txt"
run_quillmoor
cmp -s "$levels/vmr.lvl" "$scratch/edited.lvl" || fail "a second quillmoor run replaced the edited level"
grep -q 'level folder' "$scratch/editor.err" && fail "the second start said where the level folder is again"

# A new level: the folder level-tool new makes, then the command it prints,
# as typed with the package's programs on the PATH; the first start has no
# box to show.
installed_path=$bin:$PATH
(cd "$home" && PATH=$installed_path quillmoor-level-tool new "$home/castle" --width 30 --level castle.lvl \
  >"$scratch/new.out" 2>&1) || fail "quillmoor-level-tool new failed: $(cat "$scratch/new.out")"
cmp -s "$home/castle/EX.BMP" "$demo/EX.BMP" || fail "level-tool new did not copy the demo's EX.BMP"
[ "$(cat "$home/castle/length.txt")" = "30 castle.lvl" ] || fail "level-tool new wrote $(cat "$home/castle/length.txt")"
[ "$(tail -n 1 "$scratch/new.out")" = "  quillmoor-editor $home/castle" ] ||
  fail "level-tool new does not print the installed editor's command: $(cat "$scratch/new.out")"
printf 'press 0\nwait 2\nrelease 0\nwait 1\n' >"$scratch/play.txt"
(cd "$scratch" && PATH=$installed_path QUILLMOOR_SCRIPT="$scratch/play.txt" \
  sh -c "$(tail -n 1 "$scratch/new.out")" 2>"$scratch/editor.err") ||
  fail "the command level-tool new printed failed: $(cat "$scratch/editor.err")"
[ -s "$scratch/editor.err" ] && fail "the first start in the new folder said: $(cat "$scratch/editor.err")"
[ "$(stat -c %s "$home/castle/castle.lvl" 2>/dev/null)" = $((30 * 12 + 1)) ] ||
  fail "the editor in the new folder did not save a level 30 columns wide"
# quillmoor on a file of that folder starts the editor there.
run_quillmoor "$home/castle/length.txt"
grep -qxF "Level folder: $home/castle" "$scratch/quillmoor.out" || fail "quillmoor on length.txt opened another folder"
[ -e "$home/castle/vmr.lvl" ] && fail "quillmoor filled a folder that held a kit"
# A folder without a kit: the editor's way out names the installed commands.
mkdir "$scratch/empty"
(cd "$scratch/empty" && PATH=$installed_path QUILLMOOR_SCRIPT="$scratch/play.txt" quillmoor-editor \
  2>"$scratch/editor.err") && fail "the editor started in a folder without a kit"
grep -q 'quillmoor-level-tool new FOLDER .*quillmoor-editor FOLDER' "$scratch/editor.err" ||
  fail "the editor's way out does not name the installed commands: $(cat "$scratch/editor.err")"
# Its own tile sheet from a drawing with transparency, which the editor takes.
convert -size 64x32 xc:none -fill '#1e90ff' -draw 'rectangle 32,0 63,31' "$home/castle/drawing.png" ||
  fail "no drawing could be made for quillmoor-level-tool sheet"
(cd "$home/castle" && "$bin/quillmoor-level-tool" sheet drawing.png >"$scratch/sheet.out" 2>&1) ||
  fail "quillmoor-level-tool sheet failed: $(cat "$scratch/sheet.out")"
[ "$(stat -c %s "$home/castle/EX.BMP")" = $((1078 + 640 * 480)) ] || fail "quillmoor-level-tool sheet wrote no 8-bit sheet"
run_quillmoor "$home/castle"
echo "check_deb: $(basename "$deb") installs and runs"

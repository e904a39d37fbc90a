#!/usr/bin/env bash
# Names in any language through the three programs, as a user makes, edits
# and packs a level: the kit in a folder "Mes niveaux é", level folders in
# French, Greek and Chinese made by level-tool new (and one it fails to make,
# which leaves nothing), length.txt in UTF-8, UTF-8 with a byte-order mark
# and Notepad's "ANSI" (and its width changed by the editor, the ANSI name
# kept as its bytes), the converter's answers through a pipe (a name in
# double quotes with blanks, and the hint for one without), names as
# arguments (a folder dropped on the editor, a level and a count given to
# the converter, a level dropped on it), and every message naming the file
# as typed.
#   names.sh EDITOR CONVERTER LEVEL_TOOL DEMO_FOLDER
#   names.sh --windows WINDOWS_BUILD WINE_RUN DEMO_FOLDER
# The Windows programs run from the kit's folder, as from the unpacked zip,
# under wine; there the ANSI name is read in the ANSI code page (wine's
# 1252 for a UTF-8 locale), and one more run has a user whose profile
# folder, Łukasz, is outside it: a prefix wine makes for $USER=Łukasz, in
# which the editor, started without a console as a double-click starts it,
# writes its log to C:\users\Łukasz\AppData\Local\Quillmoor\editor.log, the
# folder found through %LOCALAPPDATA% and, without it, as the system knows it.
# On Linux names are bytes: the ANSI name is a file of those bytes.
set -uo pipefail

fail() {
  echo "names: $*" >&2
  for file in "$root"/out "$root"/err; do
    [ -s "$file" ] && { echo "--- ${file##*/}:" >&2; cat "$file" >&2; }
  done
  exit 1
}

windows=
if [ "${1:-}" = --windows ]; then
  [ $# -eq 4 ] || { echo "usage: names.sh --windows WINDOWS_BUILD WINE_RUN DEMO_FOLDER" >&2; exit 2; }
  windows=yes
  build=$(realpath "$2") && wine_run=$(realpath "$3") || exit 2
  demo=$4
else
  [ $# -eq 4 ] || { echo "usage: names.sh EDITOR CONVERTER LEVEL_TOOL DEMO_FOLDER" >&2; exit 2; }
  editor=$(realpath "$1") && converter=$(realpath "$2") && level_tool=$(realpath "$3") || exit 2
  demo=$4
fi
# A UTF-8 terminal, as the letters below are typed; wine reads names and
# arguments by the locale.
export LC_ALL=C.UTF-8
unset QUILLMOOR_DEMO QUILLMOOR_SCRIPT

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
kit="$root/Mes niveaux é"
mkdir "$kit"
cp "$demo/EX.BMP" "$demo/EDIT.BMP" "$kit/" || fail "no demo images in $demo"
if [ -n "$windows" ]; then
  cp "$build/app/editor.exe" "$build/converter/converter.exe" "$build/level_tool/level-tool.exe" \
    "$build/app/SDL2.dll" "$kit/" || fail "no Windows programs in $build"
fi

# The programs, in the current folder; their output in $root/out and err.
tool() {
  if [ -n "$windows" ]; then
    "$wine_run" "$kit/level-tool.exe" "$@" >"$root/out" 2>"$root/err"
  else
    QUILLMOOR_DEMO="$kit" "$level_tool" "$@" >"$root/out" 2>"$root/err"
  fi
}
# The converter's answers come through a pipe, as they stand; converter_with
# gives it the arguments after them.
converter_with() {
  local answers=$1
  shift
  if [ -n "$windows" ]; then
    printf '%s' "$answers" | "$wine_run" "$kit/converter.exe" "$@" >"$root/out" 2>"$root/err"
  else
    printf '%s' "$answers" | "$converter" "$@" >"$root/out" 2>"$root/err"
  fi
}
# The level's name and the count 1, a line each.
convert() { converter_with "$1"$'\n1\n'; }
printf 'press 0\nwait 1\nrelease 0\nwait 1\n' >"$root/paint.txt"
# One column inserted where the pointer is, saved at the end.
printf 'key insert\nwait 1\n' >"$root/insert.txt"
# The editor on a script (paint.txt unless given), with the arguments given.
edit_with() {
  local script=$1
  shift
  if [ -n "$windows" ]; then
    QUILLMOOR_SCRIPT="$script" "$wine_run" "$kit/editor.exe" "$@" >"$root/out" 2>"$root/err"
  else
    QUILLMOOR_SCRIPT="$script" "$editor" "$@" >"$root/out" 2>"$root/err"
  fi
}
edit() { edit_with "$root/paint.txt" "$@"; }
# A path as the program takes it: a drop gives a Windows program the whole
# Windows path.
given_path() {
  if [ -n "$windows" ]; then
    printf 'Z:%s' "${1//\//\\}"
  else
    printf '%s' "$1"
  fi
}
says() { grep -qF -- "$2" "$root/$1"; }
started_anew() { says err "\"$1\" does not exist: a new empty level of 100 columns is started under that name"; }
# A level of 100 columns with a tile painted (new's own is all zeros).
painted() {
  [ "$(stat -c %s "$1" 2>/dev/null)" = 1201 ] && [ -n "$(head -c 1200 "$1" | tr -d '\0')" ] ||
    fail "${2:-}no painted level of 1201 bytes saved as $1"
}

# level-tool new from the kit's folder, into folders of any name.
cd "$kit" || fail "can't enter $kit"
tool new ../château --level château.lvl || fail "new ../château ended with status $?"
says out "../château: EX.BMP and EDIT.BMP from the demo" || fail "new does not name ../château as typed"
[ "$(cat "$root/château/length.txt")" = "100 château.lvl" ] || fail "new's length.txt does not name château.lvl"
[ "$(stat -c %s "$root/château/château.lvl")" = 1201 ] || fail "new made no empty level château.lvl"
tail -n 1 "$root/out" | grep -qF "château" || fail "new's command to start the editor does not name château"
tool new ../Επίπεδα/关卡 --level Επίπεδο.lvl || fail "new ../Επίπεδα/关卡 ended with status $?"
[ -f "$root/Επίπεδα/关卡/EX.BMP" ] && [ -f "$root/Επίπεδα/关卡/EDIT.BMP" ] || fail "new made no kit in Επίπεδα/关卡"
tool new ../空/いろは --level sub/x.lvl && fail "new took a level name in a folder that does not exist"
[ -e "$root/空" ] && fail "a failed new left $(find "$root/空")"

# Made, edited, shown and packed.
cd "$root/château" || fail "can't enter château"
edit || fail "the editor ended with status $? in château"
painted château.lvl
[ -s "$root/err" ] && fail "the editor's first start in the folder new made said something"
tool info château.lvl || fail "info château.lvl ended with status $?"
says out "file: château.lvl" || fail "info does not name château.lvl as typed"
convert château.lvl || fail "the converter ended with status $? on château.lvl"
says out "1201 bytes from château.lvl" || fail "the converter does not name château.lvl as typed"
[ -f abcd.89s ] || fail "no abcd.89s from château.lvl"
cp abcd.89s "$root/château.89s"
rm abcd.89s
converter_with '' château.lvl 1 || fail "the converter ended with status $? given château.lvl 1"
says out "1201 bytes from château.lvl" || fail "the converter given château.lvl 1 does not name it as typed"
cmp -s abcd.89s "$root/château.89s" || fail "the converter given château.lvl 1 wrote another abcd.89s"

# Dropped: the level on the converter, which asks the count and writes
# abcd.89s beside it; the kit's own folder on the editor, which opens it
# (no length.txt there: 100 columns of vmr.lvl).
rm abcd.89s
cd "$root" || fail "can't enter $root"
converter_with $'1\n' "$(given_path "$root/château/château.lvl")" ||
  fail "the converter ended with status $? on château.lvl dropped"
cmp -s "$root/château/abcd.89s" "$root/château.89s" || fail "the converter wrote no abcd.89s beside château.lvl dropped"
edit "$(given_path "$kit")" || fail "the editor ended with status $? on the folder Mes niveaux é dropped"
painted "$kit/vmr.lvl" "Mes niveaux é dropped on the editor: "

# A name with blanks and letters outside ASCII: in double quotes it is one
# name; without them the converter says how to write it.
cp "$root/château/château.lvl" "$kit/"
cd "$root/château" || fail "can't enter château"
quoted=$(given_path "$kit/château.lvl")
rm abcd.89s
convert "\"$quoted\"" || fail "the converter ended with status $? on a quoted name with blanks"
grep -q "1201 bytes from .*Mes niveaux é" "$root/out" || fail "the converter does not name the quoted name as typed"
cmp -s abcd.89s "$root/château.89s" || fail "the converter wrote another abcd.89s for the quoted name"
convert "$quoted" && fail "the converter took the words of a name with blanks as a name"
says err "is: a name with blanks goes in double quotes, \"$quoted\"" ||
  fail "the converter's hint does not name the name with blanks as typed"

# length.txt as Notepad saves it: UTF-8 (new's own), with a byte-order mark
# and line ends of Windows, and in the ANSI code page.
cd "$root/Επίπεδα/关卡" || fail "can't enter Επίπεδα/关卡"
edit || fail "the editor ended with status $? on a UTF-8 length.txt"
painted Επίπεδο.lvl "UTF-8 length.txt: "
printf '\xEF\xBB\xBF100 关卡.lvl\r\n' >length.txt
edit || fail "the editor ended with status $? on a length.txt with a byte-order mark"
painted 关卡.lvl "UTF-8 length.txt with a byte-order mark: "
started_anew 关卡.lvl || fail "the start-up box does not name 关卡.lvl as typed"
printf '100 ch\xE2teau.lvl\r\n' >length.txt
edit || fail "the editor ended with status $? on an ANSI length.txt"
if [ -n "$windows" ]; then
  ansi=château.lvl
else
  ansi=$'ch\xE2teau.lvl'
fi
painted "$ansi" "ANSI length.txt: "
started_anew "$ansi" || fail "the start-up box does not name the ANSI name as typed"
convert $'ch\xE2teau.lvl' || fail "the converter ended with status $? on an ANSI name through a pipe"
says out "1201 bytes from $ansi" || fail "the converter does not name the ANSI name as typed"
# A column inserted: the save writes the new width into length.txt and
# leaves the name as the bytes Notepad wrote.
edit_with "$root/insert.txt" || fail "the editor ended with status $? inserting a column"
[ "$(stat -c %s "$ansi")" = $((101 * 12 + 1)) ] || fail "no level of 101 columns saved as $ansi"
printf '101 ch\xE2teau.lvl\r\n' | cmp -s - length.txt ||
  fail "the new width changed more of an ANSI length.txt than the width: $(od -c length.txt)"

# A user whose profile folder is outside the ANSI code page, and the editor
# started with no console: its log is in that folder.
if [ -n "$windows" ]; then
  cd "$root/château" || fail "can't enter château"
  windows_editor="Z:${kit//\//\\}\\editor.exe"
  log="$(dirname "$wine_run")/wine/prefix-user-Łukasz/drive_c/users/Łukasz/AppData/Local/Quillmoor/editor.log"
  # Found through %LOCALAPPDATA%, and without it as the system knows the
  # folder.
  for how in "" LOCALAPPDATA=; do
    rm -f "$log" château.lvl
    QUILLMOOR_SCRIPT="$root/paint.txt" "$wine_run" --user Łukasz "$build/tests/windows_endings/launch_detached.exe" \
      "\"$windows_editor\"" $how </dev/null >"$root/out" 2>"$root/err" ||
      fail "the editor started without a console by Łukasz ${how:+($how) }ended with status $?"
    painted château.lvl "started by Łukasz ${how:+($how)}: "
    [ -f "$log" ] || fail "no log in Łukasz's profile folder ${how:+($how) }($log)"
    grep -qF 'Quillmoor: "château.lvl" does not exist' "$log" ||
      fail "Łukasz's log ${how:+($how) }does not name château.lvl as typed"
  done
fi
echo "names: every program took and showed the names as typed"

#!/usr/bin/env bash
# Names in any language through the three programs, as a user makes, edits
# and packs a level: the kit in a folder "Mes niveaux é", level folders in
# French, Greek and Chinese made by level-tool new (and one it fails to make,
# which leaves nothing), length.txt in UTF-8, UTF-8 with a byte-order mark
# and Notepad's "ANSI", the converter's answers through a pipe, a name as an
# argument, and every message naming the file as typed.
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
convert() {
  if [ -n "$windows" ]; then
    printf '%s\n1\n' "$1" | "$wine_run" "$kit/converter.exe" >"$root/out" 2>"$root/err"
  else
    printf '%s\n1\n' "$1" | "$converter" >"$root/out" 2>"$root/err"
  fi
}
printf 'press 0\nwait 1\nrelease 0\nwait 1\n' >"$root/paint.txt"
edit() {
  if [ -n "$windows" ]; then
    QUILLMOOR_SCRIPT="$root/paint.txt" "$wine_run" "$kit/editor.exe" >"$root/out" 2>"$root/err"
  else
    QUILLMOOR_SCRIPT="$root/paint.txt" "$editor" >"$root/out" 2>"$root/err"
  fi
}
says() { grep -qF -- "$2" "$root/$1"; }
started_anew() { says err "\"$1\" does not exist: a new empty level of 100 columns is started under that name"; }
painted() { [ "$(stat -c %s "$1" 2>/dev/null)" = 1201 ] || fail "${2:-}no level of 1201 bytes saved as $1"; }

# level-tool new from the kit's folder, into folders of any name.
cd "$kit" || fail "can't enter $kit"
tool new ../château --level château.lvl || fail "new ../château ended with status $?"
says out "../château: EX.BMP and EDIT.BMP from the demo" || fail "new does not name ../château as typed"
[ "$(cat "$root/château/length.txt")" = "100 château.lvl" ] || fail "new's length.txt does not name château.lvl"
tool new ../Επίπεδα/关卡 --level Επίπεδο.lvl || fail "new ../Επίπεδα/关卡 ended with status $?"
[ -f "$root/Επίπεδα/关卡/EX.BMP" ] && [ -f "$root/Επίπεδα/关卡/EDIT.BMP" ] || fail "new made no kit in Επίπεδα/关卡"
tool new ../空/いろは --level sub/x.lvl && fail "new took a level name in a folder that does not exist"
[ -e "$root/空" ] && fail "a failed new left $(find "$root/空")"

# Made, edited, shown and packed.
cd "$root/château" || fail "can't enter château"
edit || fail "the editor ended with status $? in château"
painted château.lvl
started_anew château.lvl || fail "the start-up box does not name château.lvl as typed"
tool info château.lvl || fail "info château.lvl ended with status $?"
says out "file: château.lvl" || fail "info does not name château.lvl as typed"
convert château.lvl || fail "the converter ended with status $? on château.lvl"
says out "1201 bytes from château.lvl" || fail "the converter does not name château.lvl as typed"
[ -f abcd.89s ] || fail "no abcd.89s from château.lvl"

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

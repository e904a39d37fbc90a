#!/usr/bin/env bash
# Unpacks the Windows zip into an empty folder, as a Windows user would, and
# runs it there under wine: the converter on the demo level (its abcd.89s
# must equal the Linux converter's byte for byte) and the editor, on its
# scripted backend, on the demo level beside it.
#   check_zip.sh PACKAGE.zip WINE_RUN LINUX_CONVERTER
set -uo pipefail

fail() {
  echo "check_zip: $*" >&2
  exit 1
}

[ $# -eq 3 ] || fail "usage: check_zip.sh PACKAGE.zip WINE_RUN LINUX_CONVERTER"
zip=$(realpath "$1") || fail "no zip at $1"
wine_run=$(realpath "$2") || fail "no wine-run at $2"
reference=$(realpath "$3") || fail "no converter at $3"
version=$(basename "$zip" | sed -n 's/^quillmoor-\([0-9.]*\)-.*/\1/p')
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && python3 -m zipfile -e "$zip" .) || fail "could not unpack $zip"
folder=$(find "$scratch/unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$folder" ] || fail "the zip holds no folder"
for file in editor.exe converter.exe level-tool.exe SDL2.dll README.txt length.txt vmr.lvl EX.BMP EDIT.BMP \
  licenses/SDL2.txt licenses/gcc-runtime.txt licenses/mingw-w64-runtime.txt; do
  [ -f "$folder/$file" ] || fail "no $file in the zip"
done
[ "$(cd "$folder" && "$wine_run" converter.exe --version)" = "converter $version" ] || fail "converter.exe --version"

mkdir "$scratch/linux"
cp "$folder/vmr.lvl" "$scratch/linux/"
(cd "$folder" && printf 'vmr.lvl\r\n1\r\n' | "$wine_run" converter.exe >"$scratch/dialogue.txt") ||
  fail "converter.exe failed"
(cd "$scratch/linux" && printf 'vmr.lvl\n1\n' | "$reference" >"$scratch/linux-dialogue.txt") ||
  fail "the Linux converter failed"
cmp -s "$folder/abcd.89s" "$scratch/linux/abcd.89s" || fail "converter.exe's abcd.89s differs from Linux's"
cmp -s "$scratch/dialogue.txt" "$scratch/linux-dialogue.txt" || fail "converter.exe's dialogue differs from Linux's"

cp "$folder/vmr.lvl" "$scratch/demo.lvl"
printf 'press 0\nwait 2\nrelease 0\nwait 1\n' >"$scratch/play.txt"
(cd "$folder" && QUILLMOOR_SCRIPT="$scratch/play.txt" "$wine_run" editor.exe 2>"$scratch/editor.err") ||
  fail "editor.exe failed: $(cat "$scratch/editor.err")"
cmp -s "$folder/vmr.lvl" "$scratch/demo.lvl" && fail "editor.exe saved no change"
[ "$(stat -c %s "$folder/vmr.lvl")" = "$(stat -c %s "$scratch/demo.lvl")" ] || fail "the saved level changed its size"
echo "check_zip: $(basename "$zip") unpacks and runs under wine"

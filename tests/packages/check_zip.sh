#!/usr/bin/env bash
# Unpacks the Windows zip into an empty folder named in French, as a Windows
# user would, and runs it there under wine: the converter on the demo level
# (its abcd.89s must equal the Linux converter's byte for byte), and on the
# level given as a drop gives it, the editor, on its scripted backend, on the
# demo level beside it and on a folder given to it, and level-tool.exe new,
# which takes the demo's images from the zip's folder and prints the editor's
# command. The texts for Windows users (README.txt, the licences) have CR LF
# line ends; README.txt quotes only the zip's own programs.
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
# wine reads the names by the locale.
export LC_ALL=C.UTF-8
unpacked="$scratch/Mes niveaux é"

mkdir "$unpacked"
(cd "$unpacked" && python3 -m zipfile -e "$zip" .) || fail "could not unpack $zip"
folder=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$folder" ] || fail "the zip holds no folder"
texts="README.txt LICENSE.txt licenses/SDL2.txt licenses/libpng.txt licenses/Leptonica.txt licenses/expat.txt licenses/zlib.txt
  licenses/gcc-runtime.txt licenses/mingw-w64-runtime.txt"
for file in editor.exe converter.exe level-tool.exe SDL2.dll length.txt vmr.lvl EX.BMP EDIT.BMP $texts; do
  [ -f "$folder/$file" ] || fail "no $file in the zip"
done
for file in $texts; do
  # Every line ends in CR LF: no LF without its CR, no CR without its LF.
  python3 -c 'import sys; t = open(sys.argv[1], "rb").read(); sys.exit(t.count(b"\n") == 0 or t.count(b"\n") != t.count(b"\r\n") or t.count(b"\r") != t.count(b"\r\n"))' \
    "$folder/$file" || fail "$file does not have CR LF line ends"
done
head -n 1 "$folder/LICENSE.txt" | grep -q '^MIT License' || fail "LICENSE.txt is not the MIT licence"
head -n 1 "$folder/licenses/zlib.txt" | grep -q '^Copyright (C) [0-9-]* Jean-loup Gailly and Mark Adler' ||
  fail "licenses/zlib.txt is not zlib's licence text"
grep -q 'Copyright (c) 1998-2000 Thai Open Source Software Center Ltd and Clark Cooper' "$folder/licenses/expat.txt" ||
  fail "licenses/expat.txt is not expat's licence text"
head -n 1 "$folder/licenses/gcc-runtime.txt" | grep -q '^GCC RUNTIME LIBRARY EXCEPTION' ||
  fail "licenses/gcc-runtime.txt does not begin with the runtime library exception"
grep -q 'SDL2.dll' "$folder/README.txt" || fail "README.txt does not say to keep SDL2.dll beside the programs"
# The users' texts, not the developer's documents.
for file in README.md LICENSE docs; do
  [ -e "$folder/$file" ] && fail "the zip holds the developer's $file"
done
python3 "$(dirname "$0")/check_quoted_commands.py" windows "$folder" --run "$wine_run" "$folder/README.txt" \
  >"$scratch/quoted.txt" 2>&1 || fail "$(cat "$scratch/quoted.txt")"
[ "$(cd "$folder" && "$wine_run" converter.exe --version)" = "converter $version" ] || fail "converter.exe --version"

mkdir "$scratch/linux"
cp "$folder/vmr.lvl" "$scratch/linux/"
(cd "$folder" && printf 'vmr.lvl\r\n1\r\n' | "$wine_run" converter.exe >"$scratch/dialogue.txt") ||
  fail "converter.exe failed"
(cd "$scratch/linux" && printf 'vmr.lvl\n1\n' | "$reference" >"$scratch/linux-dialogue.txt") ||
  fail "the Linux converter failed"
cmp -s "$folder/abcd.89s" "$scratch/linux/abcd.89s" || fail "converter.exe's abcd.89s differs from Linux's"
cmp -s "$scratch/dialogue.txt" "$scratch/linux-dialogue.txt" || fail "converter.exe's dialogue differs from Linux's"

# A level dropped on converter.exe: its path, and the count typed.
rm "$folder/abcd.89s"
(cd "$scratch" && printf '1\r\n' | "$wine_run" "$folder/converter.exe" "$folder/vmr.lvl" >"$scratch/dropped.txt") ||
  fail "converter.exe on a level given failed: $(cat "$scratch/dropped.txt")"
cmp -s "$folder/abcd.89s" "$scratch/linux/abcd.89s" || fail "converter.exe did not write abcd.89s beside the level"

cp "$folder/vmr.lvl" "$scratch/demo.lvl"
printf 'press 0\nwait 2\nrelease 0\nwait 1\n' >"$scratch/play.txt"
(cd "$folder" && QUILLMOOR_SCRIPT="$scratch/play.txt" "$wine_run" editor.exe 2>"$scratch/editor.err") ||
  fail "editor.exe failed: $(cat "$scratch/editor.err")"
cmp -s "$folder/vmr.lvl" "$scratch/demo.lvl" && fail "editor.exe saved no change"
[ "$(stat -c %s "$folder/vmr.lvl")" = "$(stat -c %s "$scratch/demo.lvl")" ] || fail "the saved level changed its size"
# A new level folder beside the kit, from the images in the zip's folder.
(cd "$folder" && "$wine_run" level-tool.exe new ..\\château --width 30 >"$scratch/new.out" 2>&1) ||
  fail "level-tool.exe new failed: $(cat "$scratch/new.out")"
cmp -s "$unpacked/château/EX.BMP" "$folder/EX.BMP" || fail "level-tool.exe new did not copy EX.BMP"
[ "$(cat "$unpacked/château/length.txt")" = "30 vmr.lvl" ] || fail "level-tool.exe new wrote another length.txt"
# Its path has the blanks of "Mes niveaux é", so it is in double quotes.
case $(tail -n 1 "$scratch/new.out") in
  '  editor.exe "'*'\Mes niveaux é\château"') ;;
  *) fail "level-tool.exe new does not print the zip's editor command: $(cat "$scratch/new.out")" ;;
esac
# The folder given to editor.exe, as a drop gives it: the editor starts there, with nothing to say.
(cd "$scratch" && QUILLMOOR_SCRIPT="$scratch/play.txt" "$wine_run" "$folder/editor.exe" "$unpacked/château" \
  2>"$scratch/editor.err") || fail "editor.exe on a folder given failed: $(cat "$scratch/editor.err")"
[ -s "$scratch/editor.err" ] && fail "editor.exe's first start in the new folder said: $(cat "$scratch/editor.err")"
[ "$(stat -c %s "$unpacked/château/vmr.lvl")" = $((30 * 12 + 1)) ] || fail "editor.exe did not save the new level"
# Its own tile sheet from a drawing with transparency, which the editor takes.
convert -size 64x32 xc:none -fill '#1e90ff' -draw 'rectangle 32,0 63,31' "$unpacked/château/drawing.png" ||
  fail "no drawing could be made for level-tool.exe sheet"
(cd "$unpacked/château" && "$wine_run" "$folder/level-tool.exe" sheet drawing.png >"$scratch/sheet.out" 2>&1) ||
  fail "level-tool.exe sheet failed: $(cat "$scratch/sheet.out")"
[ "$(stat -c %s "$unpacked/château/EX.BMP")" = $((1078 + 640 * 480)) ] ||
  fail "level-tool.exe sheet wrote no 8-bit sheet"
cp "$folder/EDIT.BMP" "$unpacked/château/"
(cd "$unpacked/château" && QUILLMOOR_SCRIPT="$scratch/play.txt" "$wine_run" "$folder/editor.exe" \
  2>"$scratch/editor.err") || fail "editor.exe failed on the made sheet: $(cat "$scratch/editor.err")"
echo "check_zip: $(basename "$zip") unpacks and runs under wine"

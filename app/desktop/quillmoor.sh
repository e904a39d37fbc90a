#!/bin/sh
# quillmoor [FOLDER | FILE]: the editor on a level folder of one's own, as
# the desktop entry starts it. FOLDER, else $QUILLMOOR_HOME, else
# ~/.local/share/quillmoor; a folder that holds none of the kit's files (in
# any case, as the editor finds them) gets the demo level first, and nothing
# there is ever replaced. A FILE (a level file, length.txt, a tile sheet) and
# a FOLDER that does not exist go to the editor, which opens the file's
# folder or says why not. Installed as
# /usr/bin/quillmoor beside quillmoor-editor; tools/dev.sh editor runs it on
# the build with QUILLMOOR_EDITOR and QUILLMOOR_DEMO set.
set -eu

here=$(dirname "$(readlink -f "$0")")
editor=${QUILLMOOR_EDITOR:-$here/quillmoor-editor}
demo=${QUILLMOOR_DEMO:-$(dirname "$here")/share/quillmoor/demo}

usage() {
  cat <<'TEXT'
Usage: quillmoor [FOLDER | FILE]
Starts the level editor in FOLDER, else in $QUILLMOOR_HOME, else in
~/.local/share/quillmoor. A folder that holds none of the kit's files
(EX.BMP, EDIT.BMP, length.txt, vmr.lvl) gets the demo level first; files
already there are never replaced. A FILE of a level folder (its level file,
length.txt, EX.BMP or EDIT.BMP) opens that folder. quillmoor-level-tool new
FOLDER makes a folder for a new, empty level instead.
QUILLMOOR_WINDOWED=1 starts the editor in a window.
quillmoor --version prints the version.
Copyright the Quillmoor developers; MIT licence (see LICENSE).
TEXT
}

case ${1:-} in
  --help | -h) usage; exit 0 ;;
  --version) "$editor" --version | sed 's/^[^ ]* /quillmoor /'; exit ;;
  -*) echo "quillmoor: unknown option \"$1\"; see \"quillmoor --help\"" >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
  echo "quillmoor: one level folder at most; see \"quillmoor --help\"" >&2
  exit 2
fi
folder=${1:-${QUILLMOOR_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/quillmoor}}
# A file, or a folder given that is not there: the editor judges it.
named=
if [ $# -eq 1 ] && [ ! -d "$1" ]; then
  named=$1
  folder=$(dirname -- "$1")
fi

# Whether the folder holds one of the kit's files, in any case.
holds_kit() {
  for entry in "$1"/*; do
    case $(basename "$entry" | tr '[:upper:]' '[:lower:]') in
      ex.bmp | edit.bmp | length.txt | vmr.lvl) return 0 ;;
    esac
  done
  return 1
}

# A name that is not there: the editor says so, and what to do.
[ -n "$named" ] && [ ! -e "$named" ] && exec "$editor" -- "$named"
[ -n "$named" ] || mkdir -p "$folder"
if [ -z "$named" ] && ! holds_kit "$folder"; then
  for file in EX.BMP EDIT.BMP length.txt vmr.lvl; do
    cp "$demo/$file" "$folder/$file"
  done
fi

echo "Level folder: $folder"
cat <<'TEXT'
Controls: move the mouse to move the cursor; the left button paints the selected tile, the right one erases,
the middle one picks up the tile under the cursor; Ctrl+Z undoes a stroke, Ctrl+Y (or Ctrl+Shift+Z) redoes it;
the arrow keys scroll, Shift+arrows one column, the wheel 3 columns, Home/End to the ends, Page Up/Down by 19;
click the box at the top right to pick a tile from the sheet (Esc closes the picker); F1 shows the status line;
Esc or F12 saves the level and quits; Alt+Enter switches between window and full screen.
TEXT
if [ -n "$named" ]; then
  exec "$editor" -- "$named"
fi
cd "$folder"
exec "$editor"

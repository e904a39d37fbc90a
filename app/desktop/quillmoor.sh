#!/bin/sh
# quillmoor [FOLDER]: the editor on a level folder of one's own, as the
# desktop entry starts it. FOLDER, else $QUILLMOOR_HOME, else
# ~/.local/share/quillmoor; a folder that holds none of the kit's files (in
# any case, as the editor finds them) gets the demo level first, and nothing
# there is ever replaced. Installed as
# /usr/bin/quillmoor beside quillmoor-editor; tools/dev.sh editor runs it on
# the build with QUILLMOOR_EDITOR and QUILLMOOR_DEMO set.
set -eu

here=$(dirname "$(readlink -f "$0")")
editor=${QUILLMOOR_EDITOR:-$here/quillmoor-editor}
demo=${QUILLMOOR_DEMO:-$(dirname "$here")/share/quillmoor/demo}

usage() {
  cat <<'TEXT'
Usage: quillmoor [FOLDER]
Starts the level editor in FOLDER, else in $QUILLMOOR_HOME, else in
~/.local/share/quillmoor. A folder that holds none of the kit's files
(EX.BMP, EDIT.BMP, length.txt, vmr.lvl) gets the demo level first; files
already there are never replaced. quillmoor-level-tool new FOLDER makes a
folder for a new, empty level instead.
QUILLMOOR_WINDOWED=1 starts the editor in a window.
quillmoor --version prints the version.
Copyright the Quillmoor developers; MIT licence (see LICENSE).
TEXT
}

case ${1:-} in
  --help | -h) usage; exit 0 ;;
  --version) "$editor" --version | sed 's/^editor /quillmoor /'; exit ;;
  -*) echo "quillmoor: unknown option \"$1\"; see \"quillmoor --help\"" >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
  echo "quillmoor: one level folder at most; see \"quillmoor --help\"" >&2
  exit 2
fi
folder=${1:-${QUILLMOOR_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/quillmoor}}

# Whether the folder holds one of the kit's files, in any case.
holds_kit() {
  for entry in "$1"/*; do
    case $(basename "$entry" | tr '[:upper:]' '[:lower:]') in
      ex.bmp | edit.bmp | length.txt | vmr.lvl) return 0 ;;
    esac
  done
  return 1
}

mkdir -p "$folder"
if ! holds_kit "$folder"; then
  for file in EX.BMP EDIT.BMP length.txt vmr.lvl; do
    cp "$demo/$file" "$folder/$file"
  done
fi

echo "Level folder: $folder"
# The editor's own list of its controls, from its --help.
"$editor" --help | sed -n '/^Controls:$/,/^$/p'
cd "$folder"
exec "$editor"

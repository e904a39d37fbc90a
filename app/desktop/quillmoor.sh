#!/bin/sh
# quillmoor [--] [FOLDER | FILE]: the editor on a level folder of one's own,
# as the desktop entry starts it (a file manager with the level file opened).
# FOLDER, else $QUILLMOOR_HOME, else the documents folder's Quillmoor (the
# folder of earlier versions, ~/.local/share/quillmoor, while it holds a
# level and that one does not); a folder that holds none of the kit's files
# (in any case, as the editor finds them) gets the demo level first, and
# nothing there is ever replaced. A FILE (a level file, length.txt, a tile
# sheet) and a FOLDER that does not exist go to the editor, which opens the
# file's folder or says why not. Its own refusals go to standard error, and
# also to the editor's box when that is no terminal. Installed as
# /usr/bin/quillmoor beside quillmoor-editor; tools/dev.sh editor runs it on
# the build with QUILLMOOR_EDITOR and QUILLMOOR_DEMO set.
set -eu

here=$(dirname "$(readlink -f "$0")")
editor=${QUILLMOOR_EDITOR:-$here/quillmoor-editor}
demo=${QUILLMOOR_DEMO:-$(dirname "$here")/share/quillmoor/demo}
kit_files="EX.BMP EDIT.BMP length.txt vmr.lvl"

usage() {
  cat <<'TEXT'
Usage: quillmoor [--] [FOLDER | FILE]
Starts the level editor in FOLDER, else in $QUILLMOOR_HOME, else in the
folder Quillmoor of your documents folder (~/Documents/Quillmoor; while
~/.local/share/quillmoor, the folder of earlier versions, holds a level and
that one does not, there). A folder that holds none of the kit's files
(EX.BMP, EDIT.BMP, length.txt, vmr.lvl) gets the demo level first; files
already there are never replaced. A FILE of a level folder (its level file,
length.txt, EX.BMP or EDIT.BMP) opens that folder. -- ends the options, for a
name that begins with "-". quillmoor-level-tool new FOLDER makes a folder for
a new, empty level instead.
QUILLMOOR_WINDOWED=1 starts the editor in a window.
quillmoor --version prints the version.
Copyright the Quillmoor developers; MIT licence (see LICENSE).
TEXT
}

# The refusal the editor's box shows comes from here alone, never from the
# environment the launcher was started with.
unset QUILLMOOR_STARTUP_REFUSAL
copying=""

# refuse STATUS TEXT: the refusal on standard error, and, where that is no
# terminal (a start from the menu, a file manager, gio launch, which show no
# output), in the editor's box too: given QUILLMOOR_STARTUP_REFUSAL, the
# editor shows it and ends before it opens any file. Without an editor to
# run, standard error alone says it.
refuse() {
  printf 'quillmoor: %s\n' "$2" >&2
  # What the demo's copy made goes first, not once the box is closed.
  if [ -n "$copying" ]; then
    trap - EXIT
    clean_up
  fi
  if [ ! -t 2 ] && [ -f "$editor" ] && [ -x "$editor" ]; then
    QUILLMOOR_STARTUP_REFUSAL=$2 "$editor" || true
  fi
  exit "$1"
}

fail() {
  refuse 1 "$1"
}

case ${1:-} in
  --help | -h) usage; exit 0 ;;
  --version) "$editor" --version | sed 's/^[^ ]* /quillmoor /'; exit ;;
  --) shift ;;
  -*) refuse 2 "unknown option \"$1\"; see \"quillmoor --help\"" ;;
esac
if [ $# -gt 1 ]; then
  refuse 2 "one level folder at most; see \"quillmoor --help\""
fi
# A name is a folder, never an option of mkdir, ls or cd ("-", "-p"), and a
# relative one is taken from here, not from $CDPATH.
as_path() {
  case $1 in
    /*) as_path=$1 ;;
    *) as_path=./$1 ;;
  esac
}

# Whether the folder at path $1 holds one of the kit's files, in any case.
# Fails, with the reason in $entries, also when it can't be listed.
lists_kit() {
  entries=$(LC_ALL=C ls -A -- "$1" 2>&1) || return 2
  printf '%s\n' "$entries" | LC_ALL=C tr 'A-Z' 'a-z' | grep -qx -e ex.bmp -e edit.bmp -e length.txt -e vmr.lvl
}

# The documents folder as the desktop names it (XDG_DOCUMENTS_DIR in
# user-dirs.dirs, which xdg-user-dir reads), when that folder exists; else
# the home folder. The file is read, not run: only "$HOME/..." or an
# absolute name is taken, with its backslash escapes undone.
documents_folder() {
  dirs=${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs
  documents=
  if [ -f "$dirs" ]; then
    documents=$(sed -n 's/^[[:space:]]*XDG_DOCUMENTS_DIR="\(.*\)"[[:space:]]*$/\1/p' "$dirs" 2>/dev/null | tail -n 1 |
      sed 's/\\\(.\)/\1/g')
    case $documents in
      '$HOME' | '$HOME/') documents=$HOME ;;
      '$HOME/'*) documents=$HOME/${documents#'$HOME/'} ;;
      /*) ;;
      *) documents= ;;
    esac
  fi
  if [ -n "$documents" ] && [ -d "$documents" ]; then
    printf '%s\n' "${documents%/}"
  else
    printf '%s\n' "$HOME"
  fi
}

# The folder of earlier versions, while it holds a level that the new one
# does not: the level stays where it is, and the editor says where.
old_folder_note=""
named=
if [ -n "${1:-}" ]; then
  folder=$1
  # A file, or a folder given that is not there: the editor judges it.
  if [ ! -d "$1" ]; then
    named=$1
    folder=$(dirname -- "$1")
  fi
elif [ -n "${QUILLMOOR_HOME:-}" ]; then
  folder=$QUILLMOOR_HOME
else
  folder=$(documents_folder)/Quillmoor
  old=${XDG_DATA_HOME:-$HOME/.local/share}/quillmoor
  as_path "$folder"
  if ! lists_kit "$as_path" && as_path "$old" && lists_kit "$as_path"; then
    old_folder_note="Your level is in $old, the folder of earlier versions, which file managers hide; move that folder to $folder to have it where you see it."
    folder=$old
  fi
fi
as_path "$folder"
path=$as_path

# What is at $1 when it is no regular file, in the words the kit's
# programs use.
kind_of() {
  if [ -L "$1" ] && [ ! -e "$1" ]; then echo "is a link that leads nowhere"
  elif [ ! -e "$1" ]; then echo "is missing"
  elif [ -d "$1" ]; then echo "is a folder, not a file"
  elif [ -p "$1" ]; then echo "is a FIFO, not a file"
  elif [ -c "$1" ]; then echo "is a character device, not a file"
  elif [ -b "$1" ]; then echo "is a block device, not a file"
  elif [ -S "$1" ]; then echo "is a socket, not a file"
  else echo "is not a regular file"
  fi
}

# Whether the folder holds one of the kit's files, in any case. A folder
# that can't be listed is refused: what it holds can't be told, and the demo
# must not go over a level there.
holds_kit() {
  lists_kit "$path" && return 0
  if [ $? -eq 2 ]; then
    fail "$folder: the folder cannot be listed (${entries##*: }), so it can't be told whether it holds a level already; nothing was copied"
  fi
  return 1
}

# The demo's files, each made beside its place under a temporary name and
# then given its own only where no file has it: a hard link is never made
# over a file (where the folder's file system has none, the name is created
# exclusively). When a later one fails, the ones made before it go again,
# so nothing is left half made. The lists hold names without blanks: the
# kit's, and the temporaries' (".quillmoor-" and letters).
temporaries=""  # in the folder
linked=""       # FILE:TEMPORARY, the same file
created=""      # made exclusively
clean_up() {
  for pair in $linked; do
    # Only while it is still the file made here.
    if [ "$path/${pair%%:*}" -ef "$path/${pair#*:}" ]; then rm -f -- "$path/${pair%%:*}"; fi
  done
  for file in $created; do rm -f -- "$path/$file"; done
  for temporary in $temporaries; do rm -f -- "$path/$temporary"; done
  # A folder made for the demo goes too, when nothing else is in it.
  if [ -n "$made_folder" ]; then rmdir -- "$path" 2>/dev/null || true; fi
}

copy_demo() {
  copying=yes
  trap 'clean_up' EXIT
  trap 'exit 1' HUP INT TERM
  # The same rule as for a level folder's files: a FIFO would hang the copy,
  # and a device (a link to /dev/zero) could fill the disk.
  for file in $kit_files; do
    [ -f "$demo/$file" ] || fail "the demo's $file ($demo/$file) $(kind_of "$demo/$file"); nothing was copied"
  done
  mode=$(printf '%o' $((0666 & ~0$(umask))))
  for file in $kit_files; do
    if ! temporary=$(LC_ALL=C mktemp "$path/.quillmoor-XXXXXX" 2>&1); then
      fail "$folder: no file can be made there (${temporary##*: }); nothing was copied"
    fi
    temporary=${temporary##*/}
    temporaries="$temporaries $temporary"
    if ! problem=$(LC_ALL=C cat -- "$demo/$file" 2>&1 >"$path/$temporary"); then
      fail "the demo's $file ($demo/$file) cannot be read (${problem##*: }); nothing was copied"
    fi
    chmod "$mode" "$path/$temporary"
    if ln -T -- "$path/$temporary" "$path/$file" 2>/dev/null; then
      linked="$linked $file:$temporary"
    elif [ -e "$path/$file" ] || [ -L "$path/$file" ]; then
      fail "$folder/$file was made by another program meanwhile; it is left as it is, and nothing was copied"
    elif (set -C && cat -- "$path/$temporary" >"$path/$file") 2>/dev/null; then
      # No hard links on this file system (a FAT stick): noclobber has
      # created the name exclusively.
      created="$created $file"
    else
      fail "$folder/$file: cannot be written; nothing was copied"
    fi
  done
  # Everything is in place: only the temporary names go.
  linked=""
  created=""
  made_folder=""
  clean_up
  copying=""
  trap - EXIT HUP INT TERM
}

# Without the editor no level opens and no box shows: standard error alone
# says so, before anything is copied, with a shell's statuses for a command
# not found (127) and one that can't be run (126).
if [ ! -f "$editor" ]; then
  printf 'quillmoor: the editor (%s) %s, so no level can be opened; install the kit again\n' "$editor" \
    "$(kind_of "$editor")" >&2
  exit 127
elif [ ! -x "$editor" ]; then
  printf "quillmoor: the editor (%s) can't be run (no permission to run it), so no level can be opened; %s\n" \
    "$editor" "install the kit again" >&2
  exit 126
fi

# A name that is not there: the editor says so, and what to do.
[ -n "$named" ] && [ ! -e "$named" ] && QUILLMOOR_STARTUP_NOTICE= exec "$editor" -- "$named"
made_folder=""
# The editor's start-up box says it, as a start from the menu shows no
# output: where the level is, when the demo was put there or the folder of
# earlier versions is used.
notice=""
if [ -z "$named" ]; then
  [ -e "$path" ] || [ -L "$path" ] || made_folder=yes
  if ! problem=$(LC_ALL=C mkdir -p -- "$path" 2>&1); then
    # mkdir's "File exists" puzzles more than it tells.
    if [ -e "$path" ] || [ -L "$path" ]; then problem="a file has that name"; fi
    fail "$folder: the folder cannot be made (${problem##*: }); nothing was copied"
  fi
  if ! holds_kit; then
    copy_demo
    notice="Your level folder is $(cd -- "$path" && pwd): the demo level was put there to start with, and the editor saves it there."
  fi
fi

if [ -n "$old_folder_note" ]; then
  echo "Level folder: $folder (the folder of earlier versions, which holds your level)"
  notice=$old_folder_note
else
  echo "Level folder: $folder"
fi
# The editor's own list of its controls, from its --help.
"$editor" --help | sed -n '/^Controls:$/,/^$/p'
[ -n "$named" ] && QUILLMOOR_STARTUP_NOTICE= exec "$editor" -- "$named"
if ! cd -- "$path" 2>/dev/null; then
  # The shell's own words say no reason: the folder's look-up does.
  problem=$(LC_ALL=C ls -d -- "$path/." 2>&1) && problem="it can't be entered"
  fail "$folder: the folder cannot be opened (${problem##*: })"
fi
QUILLMOOR_STARTUP_NOTICE=$notice exec "$editor"

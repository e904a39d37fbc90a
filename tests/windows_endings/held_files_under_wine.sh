#!/usr/bin/env bash
# What the Windows editor does, under wine, with files and folders another
# program holds:
# - a save that meets a sharing violation (the level file held open without
#   delete sharing, as a virus scanner or a sync tool holds it) says so once
#   and tries again; once the file is let go, the save goes through;
# - with no time to try again, the save fails, the level goes to the
#   recovery copy, and the next start says the save failed and why;
# - the folder the level lies in is held for the session: another program
#   can't rename it meanwhile, and the level is saved there.
# Every wait is for a file or a line, never for a time.
#   held_files_under_wine.sh EDITOR DEMO_FOLDER WINE_RUN HOLD_FILE.exe
set -uo pipefail

fail() {
  echo "held_files_under_wine: $*" >&2
  [ -f "${work:-}/editor.err" ] && { echo "--- editor's standard error:" >&2; cat "$work/editor.err" >&2; }
  exit 1
}

[ $# -eq 4 ] || fail "usage: held_files_under_wine.sh EDITOR DEMO_FOLDER WINE_RUN HOLD_FILE.exe"
editor=$(realpath "$1") || fail "no editor at $1"
wine_run=$(realpath "$3") || fail "no wine-run at $3"
holder=$(realpath "$4") || fail "no hold_file at $4"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
work=$root/work
mkdir "$work"
cp "$2/EX.BMP" "$2/EDIT.BMP" "$2/length.txt" "$2/vmr.lvl" "$work/" || fail "no demo level in $2"
cp "$work/vmr.lvl" "$root/original.lvl"
cd "$work" || fail "can't enter $work"

# await FILE WHAT PID: until FILE exists, while PID runs (60 s, against a hang).
await() {
  local deadline=$((SECONDS + 60))
  until [ -e "$1" ]; do
    kill -0 "$3" 2>/dev/null || fail "$2 ended first"
    [ $SECONDS -lt $deadline ] || fail "no $1 within 60 s"
    sleep 0.05
  done
}
# await_line LINE PID: until editor.err holds the line, while PID runs.
await_line() {
  local deadline=$((SECONDS + 60))
  until grep -qxF "$1" editor.err 2>/dev/null; do
    kill -0 "$2" 2>/dev/null || fail "the editor ended before it said: $1"
    [ $SECONDS -lt $deadline ] || fail "no line \"$1\" within 60 s"
    sleep 0.05
  done
}
# hold FILE: another program holds FILE until release is made.
hold() {
  rm -f "$root/ready" "$root/release"
  "$wine_run" "$holder" "$1" 'Z:'"${root//\//\\}"'\ready' 'Z:'"${root//\//\\}"'\release' >/dev/null 2>&1 &
  holding=$!
  await "$root/ready" "hold_file" "$holding"
}
release() {
  touch "$root/release"
  wait "$holding"
}

printf 'press 0\nwait 2\nrelease 0\nwait 1\nkey escape\n' >"$root/paint.txt"
held='Quillmoor: "vmr.lvl" is held by another program; trying again'

# The file held, then let go on the editor's word.
hold vmr.lvl
QUILLMOOR_HELD_FILE_RETRY_MS=120000 QUILLMOOR_SCRIPT="$root/paint.txt" "$editor" >/dev/null 2>editor.err &
pid=$!
await_line "$held" "$pid"
release
wait "$pid"
status=$?
[ $status -eq 0 ] || fail "the save tried again ended with status $status"
[ "$(grep -cxF "$held" editor.err)" = 1 ] || fail "the editor did not say it once"
cmp -s vmr.lvl "$root/original.lvl" && fail "the level was not saved once the file was let go"
cp vmr.lvl "$root/painted.lvl"

# No time to try again: the save fails into the recovery copy, and the next
# start says why.
cp "$root/original.lvl" vmr.lvl
hold vmr.lvl
QUILLMOOR_HELD_FILE_RETRY_MS=0 QUILLMOOR_SCRIPT="$root/paint.txt" "$editor" >/dev/null 2>editor.err
status=$?
release
[ $status -eq 1 ] || fail "the failed save ended with status $status, not 1"
grep -qxF 'Quillmoor: Saving the level to "vmr.lvl" FAILED: cannot replace the level file: another program holds it open. The level is in ".vmr.lvl.recovery" instead.' editor.err ||
  fail "the failed save did not say why"
cmp -s vmr.lvl "$root/original.lvl" || fail "the held level file was changed"
printf 'wait 1\n' >"$root/look.txt"
QUILLMOOR_SCRIPT="$root/look.txt" "$editor" >/dev/null 2>editor.err || fail "the next start failed"
grep -qxF 'Quillmoor: The last save of "vmr.lvl" failed: cannot replace the level file: another program holds it open. The recovery copy ".vmr.lvl.recovery" holds the level of that session and is opened instead. "vmr.lvl" is kept as a backup when the level is saved.' editor.err ||
  fail "the next start did not say the save failed and why"
cmp -s vmr.lvl "$root/painted.lvl" || fail "the next start did not save the level of the failed session"
[ -e .vmr.lvl.recovery ] && fail "the recovery copy was left after the save"
[ -e .vmr.lvl.failed-save ] && fail "the failed save's record was left after the save"

# The level's folder held: a rename by another program is refused while the
# editor runs, and the level is saved into it.
mkdir sub
cp "$root/original.lvl" sub/v.lvl
printf '100 sub/v.lvl\n' >length.txt
printf 'press 0\nwait 2\nrelease 0\nwait 1\ndump ready.bmp\nawait go\nkey escape\n' >"$root/held.txt"
rm -f ready.bmp go
QUILLMOOR_SCRIPT="$root/held.txt" "$editor" >/dev/null 2>editor.err &
pid=$!
await ready.bmp "the editor" "$pid"
"$wine_run" cmd /c move sub moved >/dev/null 2>&1
[ -d sub ] && [ ! -e moved ] || { touch go; wait "$pid"; fail "another program renamed the held folder"; }
touch go
wait "$pid"
status=$?
[ $status -eq 0 ] || fail "the editor in the held folder ended with status $status"
cmp -s sub/v.lvl "$root/original.lvl" && fail "the level was not saved into its folder"
echo "held_files_under_wine: a held level file was tried again and saved, or kept in the copy with the reason told; the held folder could not be renamed"

#!/usr/bin/env bash
# The recovery copy and the lock of the Windows editor under wine: paint, wait
# for the copy (written with MoveFileEx), see a second editor refused, kill
# the first as a power cut would (no code of the editor runs), then start
# again: the lock is free, and the copy is opened instead of the level file,
# said so, and saved with the old file kept as the backup.
# Last, a crash (SEGV from the C runtime's raise) must leave the whole level
# in the recovery copy and name it, with the level file untouched, and the
# next start opens it.
#   endings_under_wine.sh EDITOR DEMO_FOLDER WINE_RUN
set -uo pipefail

fail() {
  echo "endings_under_wine: $*" >&2
  [ -f "${work:-}/editor.err" ] && { echo "--- editor's standard error:" >&2; cat "$work/editor.err" >&2; }
  exit 1
}

[ $# -eq 3 ] || fail "usage: endings_under_wine.sh EDITOR DEMO_FOLDER WINE_RUN"
editor=$(realpath "$1") || fail "no editor at $1"
wine_run=$(realpath "$3") || fail "no wine-run at $3"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
work=$root/work
mkdir "$work"
cp "$2/EX.BMP" "$2/EDIT.BMP" "$2/length.txt" "$2/vmr.lvl" "$work/" || fail "no demo level in $2"
cp "$work/vmr.lvl" "$root/original.lvl"
cd "$work" || fail "can't enter $work"

# A cell painted, its copy due at once and awaited; the long sleep keeps the
# editor running until it is killed.
printf 'press 0\nwait 2\nrelease 0\nwait 1\nawait .vmr.lvl.recovery\nwait 1\nsleep 60000\n' >"$root/paint.txt"
QUILLMOOR_RECOVERY_DELAYS='0 3600000' QUILLMOOR_SCRIPT="$root/paint.txt" "$editor" >/dev/null 2>editor.err &
pid=$!
deadline=$((SECONDS + 30))
until [ -f .vmr.lvl.recovery ]; do
  kill -0 "$pid" 2>/dev/null || fail "the editor ended before a recovery copy was written"
  [ $SECONDS -lt $deadline ] || { kill -KILL "$pid"; fail "no recovery copy within 30 s"; }
  sleep 0.2
done

# A second editor on the same level, while the first runs: refused by the
# lock (LockFileEx), with nothing written.
printf 'wait 1\n' >"$root/second.txt"
QUILLMOOR_SCRIPT="$root/second.txt" "$editor" >/dev/null 2>second.err
status=$?
[ $status -eq 1 ] || fail "the second editor ended with status $status, not 1"
grep -qxF 'Quillmoor: vmr.lvl is open in another editor FAILED' second.err ||
  fail "the second editor did not say the level is open in another: $(cat second.err)"
rm -f second.err
cmp -s vmr.lvl "$root/original.lvl" || fail "the second editor wrote the level file"

kill -KILL "$pid"
wait "$pid" 2>/dev/null
cmp -s vmr.lvl "$root/original.lvl" || fail "the level file was written before the end"
cmp -s .vmr.lvl.recovery "$root/original.lvl" && fail "the recovery copy does not hold the painted cell"
[ "$(stat -c %s .vmr.lvl.recovery)" = "$(stat -c %s vmr.lvl)" ] || fail "the recovery copy is not a level of this width"
cp .vmr.lvl.recovery "$root/painted.lvl"

printf 'wait 1\n' >"$root/look.txt"
QUILLMOOR_SCRIPT="$root/look.txt" "$editor" >/dev/null 2>editor.err || fail "the next start failed"
expected='Quillmoor: The editor did not end normally last time: the recovery copy ".vmr.lvl.recovery" differs from "vmr.lvl" and is opened instead. "vmr.lvl" is kept as a backup when the level is saved.'
grep -qxF "$expected" editor.err || fail "the next start did not say it opened the recovery copy"
cmp -s vmr.lvl "$root/painted.lvl" || fail "the next start did not save the recovered level"
cmp -s vmr.lvl.bak "$root/original.lvl" || fail "the old level file was not kept as vmr.lvl.bak"
[ -e .vmr.lvl.recovery ] && fail "the recovery copy was left after the save"

# A crash after erasing the painted cell: the recovery copy holds the level
# as it was in memory, and the next start opens it.
cp vmr.lvl "$root/before-crash.lvl"
printf 'press 1\nwait 2\nrelease 1\nwait 1\nraise SEGV\n' >"$root/crash.txt"
QUILLMOOR_SCRIPT="$root/crash.txt" "$editor" >/dev/null 2>editor.err
status=$?
[ $status -ne 0 ] || fail "the crashed editor ended with status 0"
grep -qxF 'Quillmoor: the editor crashed (SIGSEGV); the level was saved to ".vmr.lvl.recovery", which the next start opens' editor.err ||
  fail "the crash did not name the recovery copy"
# Erasing the one painted cell gives the demo level back, byte for byte.
cmp -s .vmr.lvl.recovery "$root/original.lvl" || fail "the recovery copy does not hold the erased cell"
cmp -s vmr.lvl "$root/before-crash.lvl" || fail "the crash touched the level file"
QUILLMOOR_SCRIPT="$root/look.txt" "$editor" >/dev/null 2>editor.err || fail "the start after the crash failed"
grep -qxF "$expected" editor.err || fail "the start after the crash did not say it opened the recovery copy"
cmp -s vmr.lvl "$root/original.lvl" || fail "the start after the crash did not save the crash's level"
cmp -s vmr.lvl.1.bak "$root/before-crash.lvl" || fail "the level file before the crash was not kept as vmr.lvl.1.bak"
[ -e .vmr.lvl.recovery ] && fail "the recovery copy was left after the save"
echo "endings_under_wine: the copy survived a kill and was opened and saved by the next start; so did a crash's"

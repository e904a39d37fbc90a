#!/usr/bin/env bash
# The Windows editor started as a double-click starts it (no console, no
# standard handles), under wine: its notices go to
# %LOCALAPPDATA%\Quillmoor\editor.log, a refusal and a crash among them, and
# it still edits and saves. Then the hidden attribute (FILE_ATTRIBUTE_HIDDEN,
# which wine keeps in the user.DOSATTRIB extended attribute) of the lock
# file and of the recovery copy, and not of the level file. Wine shows dot
# files as hidden whatever their attributes, so the attribute itself is read.
#   detached_under_wine.sh EDITOR.exe DEMO_FOLDER WINE_RUN LAUNCH_DETACHED.exe
set -uo pipefail

fail() {
  echo "detached_under_wine: $*" >&2
  [ -f "${log:-}" ] && { echo "--- the log:" >&2; cat "$log" >&2; }
  exit 1
}

[ $# -eq 4 ] || fail "usage: detached_under_wine.sh EDITOR.exe DEMO_FOLDER WINE_RUN LAUNCH_DETACHED.exe"
editor=$(realpath "$1") || fail "no editor at $1"
wine_run=$(realpath "$3") || fail "no wine-run at $3"
launcher=$(realpath "$4") || fail "no launcher at $4"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
work=$root/work
mkdir "$work" "$root/appdata"
cp "$2/EX.BMP" "$2/EDIT.BMP" "$2/length.txt" "$2/vmr.lvl" "$work/" || fail "no demo level in $2"
cp "$work/vmr.lvl" "$root/original.lvl"
cd "$work" || fail "can't enter $work"
windows_editor=$("$wine_run" winepath -w "$editor" 2>/dev/null) || fail "wine can't name $editor"
appdata=$("$wine_run" winepath -w "$root/appdata" 2>/dev/null) || fail "wine can't name $root/appdata"
log=$root/appdata/Quillmoor/editor.log

# hidden FILE: whether wine keeps FILE_ATTRIBUTE_HIDDEN (0x2) for it.
hidden() {
  python3 - "$1" <<'PYTHON'
import os, sys
try:
    value = os.getxattr(sys.argv[1], "user.DOSATTRIB").split(b"\0")[0].decode()
except OSError:
    sys.exit(1)
sys.exit(0 if int(value, 16) & 2 else 1)
PYTHON
}

detached() {
  QUILLMOOR_SCRIPT="$1" "$wine_run" "$launcher" "\"$windows_editor\"" "LOCALAPPDATA=$appdata" </dev/null \
    >/dev/null 2>"$root/launcher.err"
}

# A painted cell saved, with no console at all.
printf 'press 0\nwait 2\nrelease 0\nwait 1\n' >"$root/paint.txt"
detached "$root/paint.txt"
status=$?
[ $status -eq 0 ] || fail "the detached editor ended with status $status: $(cat "$root/launcher.err")"
cmp -s vmr.lvl "$root/original.lvl" && fail "the detached editor saved no change"
[ -f .vmr.lvl.lock ] || fail "no lock file beside the level"
hidden .vmr.lvl.lock || fail "the lock file is not hidden"
hidden vmr.lvl && fail "the saved level file is hidden"

# A refusal at start-up: its message box's text goes to the log.
cp length.txt "$root/length.txt"
printf 'abc vmr.lvl\n' >length.txt
printf 'wait 1\n' >"$root/look.txt"
detached "$root/look.txt"
status=$?
[ $status -eq 1 ] || fail "the refused start ended with status $status, not 1"
[ -f "$log" ] || fail "no log at %LOCALAPPDATA%\\Quillmoor\\editor.log"
grep -qxF 'Quillmoor: length.txt: the level width is not a number: "abc" FAILED' "$log" ||
  fail "the log does not hold the refusal"
cp "$root/length.txt" length.txt

# A crash after an erased cell: the line naming where the level went is
# written to the log too, and the recovery copy the crash wrote is hidden.
rm -f .vmr.lvl.recovery
printf 'press 1\nwait 2\nrelease 1\nwait 1\nraise SEGV\n' >"$root/crash.txt"
detached "$root/crash.txt"
grep -q '^Quillmoor: the editor crashed' "$log" || fail "the log does not say the editor crashed"
grep -q 'the editor crashed.*saved to "\.vmr\.lvl\.recovery"' "$log" ||
  fail "the log does not say the crash saved the level to the recovery copy"
hidden .vmr.lvl.recovery || fail "the recovery copy the crash wrote is not hidden"

# The recovery copy, while the editor runs with a change unsaved: hidden from
# the first moment, as it was made hidden before its rename. The crash's copy
# goes first, so the level is the painted one and the erase a change.
rm -f .vmr.lvl.recovery
printf 'press 1\nwait 2\nrelease 0\nwait 1\nawait .vmr.lvl.recovery\nwait 1\nsleep 60000\n' >"$root/keep.txt"
QUILLMOOR_RECOVERY_DELAYS='0 3600000' QUILLMOOR_SCRIPT="$root/keep.txt" "$wine_run" "$editor" >/dev/null \
  2>"$root/editor.err" &
pid=$!
deadline=$((SECONDS + 30))
until [ -f .vmr.lvl.recovery ]; do
  kill -0 "$pid" 2>/dev/null || fail "the editor ended before a recovery copy was written: $(cat "$root/editor.err")"
  [ $SECONDS -lt $deadline ] || { kill -KILL "$pid"; fail "no recovery copy within 30 s"; }
  sleep 0.2
done
hidden .vmr.lvl.recovery
recovery_hidden=$?
kill -KILL "$pid"
wait "$pid" 2>/dev/null
[ $recovery_hidden -eq 0 ] || fail "the recovery copy is not hidden"
echo "detached_under_wine: the log, the lock and the recovery copy are as a Windows user expects"

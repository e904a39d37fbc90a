#!/usr/bin/env bash
# Runs the editor on its SDL2 backend under Xvfb and plays a user with real X
# input events: move to view cell (3, 3), paint it with the selected tile (1),
# move away, take a screenshot, press Esc. The cell must show tile 1 on the
# screen and hold it in the saved level. With END_SESSION (a command, for
# example wine's "wineboot --end-session") the session is ended instead of
# Esc, and the editor must save and say so.
#   sdl_smoke.sh EDITOR DEMO_FOLDER CHECK_SCREEN [END_SESSION]
set -uo pipefail

fail() {
  echo "sdl_smoke: $*" >&2
  exit 1
}

if [ "${1:-}" != --inside ]; then
  [ $# -eq 3 ] || [ $# -eq 4 ] || fail "usage: sdl_smoke.sh EDITOR DEMO_FOLDER CHECK_SCREEN [END_SESSION]"
  for tool in xvfb-run xdotool xwd python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (tools/dev.sh installs it)"
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$2/EX.BMP" "$2/EDIT.BMP" "$work/" || fail "no demo art in $2"
  printf '19 test.lvl\n' >"$work/length.txt"
  # An empty level file: a missing one would open the start-up box first.
  : >"$work/test.lvl"
  editor=$(realpath "$1") || fail "no editor at $1"
  xvfb-run -a -s "-screen 0 640x480x24 -noreset" bash "$0" --inside "$editor" "$(realpath "$3")" "$work" "${4:-}"
  exit $?
fi

editor=$2
check="python3 $3"
work=$4
end_session=${5:-}
cd "$work" || fail "can't enter $work"
unset QUILLMOOR_SCRIPT QUILLMOOR_WINDOWED SDL_VIDEODRIVER

# A message box would block, so the editor is killed after a minute whatever happens.
timeout -s KILL 60 "$editor" >editor.out 2>editor.err &
pid=$!

report() {
  echo "sdl_smoke: $*" >&2
  [ -s check.out ] && cat check.out >&2
  echo "--- editor's standard error:" >&2
  cat editor.err >&2
  kill -TERM "$pid" 2>/dev/null
  exit 1
}

# Waits for a condition for at most 20 seconds, as long as the editor runs.
await() {
  local what=$1 deadline=$((SECONDS + 20))
  shift
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || report "the editor ended before $what"
    [ $SECONDS -lt $deadline ] || report "$what did not happen"
    sleep 0.2
  done
}

window_shown() { timeout 2 xdotool search --sync --name 'Quillmoor$' >/dev/null; }
screen_lit() { xwd -root -silent >shot.xwd && $check lit shot.xwd; }
cell_painted() { xwd -root -silent >shot.xwd && $check tile shot.xwd EX.BMP 96 96 1 >check.out; }
# The title names the level and its folder, with "*" while it has changes.
titled() { xdotool search --name "$1" >/dev/null; }

await "a window named Quillmoor" window_shown

# The screen stays black until the editor presents its first frame.
await "a first frame on the screen" screen_lit
await "a title naming the level" titled '^test\.lvl in .* - Quillmoor$'

# The cursor starts at (50, 50); two different moves bring it to (100, 100).
xdotool mousemove_relative -- 30 20
sleep 0.2
xdotool mousemove_relative -- 20 30
sleep 0.3
xdotool mousedown 1
sleep 0.3
xdotool mouseup 1
sleep 0.2
# Off the cell, so the screenshot shows the cell without the cursor.
xdotool mousemove_relative -- 200 150
await "tile 1 on view cell (3, 3)" cell_painted
await "a title marking the change" titled '^\*test\.lvl in .* - Quillmoor$'

if [ -n "$end_session" ]; then
  $end_session </dev/null >/dev/null 2>&1
else
  xdotool key Escape
fi
wait "$pid"
status=$?
[ $status -eq 0 ] || report "the editor ended with status $status"

# 19 columns of 12 cells, then 0xFF; only column 3, row 3 painted.
expected=$(python3 -c 'import sys; d = bytearray(19 * 12) + b"\xff"; d[3 * 12 + 3] = 1; sys.stdout.write(d.hex())')
actual=$(python3 -c 'import sys; sys.stdout.write(open("test.lvl", "rb").read().hex())' 2>/dev/null)
[ "$actual" = "$expected" ] || report "test.lvl holds ${actual:-nothing}, not $expected"
if [ -n "$end_session" ]; then
  grep -qx 'Quillmoor: the session is ending; the level was saved to "test.lvl"' editor.err ||
    report "no notice of the save at the session's end"
fi
echo "sdl_smoke: painted cell shown and saved${end_session:+ as the session ended}"

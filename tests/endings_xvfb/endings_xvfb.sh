#!/usr/bin/env bash
# The SDL2 editor under a virtual X server of its own, ended three ways after
# a cell was painted with real X input: a hang-up signal (saved, status 0), a
# segmentation fault sent from outside (the level in its recovery copy, the
# level file untouched, the process ended by SIGSEGV) and the X server killed
# (saved, status 1, one line on standard error), the last on both picture
# paths: the backend's own conversion into the window, which Xvfb's software
# GL makes the default, and SDL's accelerated renderer on that GL. The
# scripted table covers the rest; this shows the signal and Xlib wiring of
# the real backend. One more hang-up comes while the editor is minimized under
# a window manager, so it waits for events without the focus and must still
# wake for the signal.
# Last, a message box, which SDL shows from a process of its own, ended by
# each close signal (the box closes and the close goes on), by SIGKILL and by
# a crash: no process of the editor may be left, so its standard error ends.
# Each ending is a test of its own, so they run side by side.
#   endings_xvfb.sh EDITOR DEMO_FOLDER CHECK_SCREEN ENDING
# ENDING: hangup, hangup-minimized, segfault, lostdisplay-software,
# lostdisplay-accelerated, box-signals, box-realtime-signals or box-kill.
set -uo pipefail

fail() {
  echo "endings_xvfb: $*" >&2
  exit 1
}

[ $# -eq 4 ] || fail "usage: endings_xvfb.sh EDITOR DEMO_FOLDER CHECK_SCREEN ENDING"
for tool in Xvfb xdotool xwd xprop xwininfo openbox python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/dev.sh installs it)"
done
editor=$(realpath "$1") || fail "no editor at $1"
demo=$(realpath "$2")
check="python3 $(realpath "$3")"
root=$(mktemp -d)
xpid=
pid=
wmpid=
boxpid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$boxpid" ] && kill -KILL "$boxpid" 2>/dev/null
  [ -n "$wmpid" ] && kill -TERM "$wmpid" 2>/dev/null
  [ -n "$xpid" ] && kill -TERM "$xpid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
unset QUILLMOOR_SCRIPT QUILLMOOR_WINDOWED SDL_VIDEODRIVER

# Starts a server on a free display number of its own choosing.
start_server() {
  rm -f "$root/display"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$root/display" >/dev/null 2>&1 &
  xpid=$!
  local deadline=$((SECONDS + 20))
  until [ -s "$root/display" ]; do
    [ $SECONDS -lt $deadline ] || fail "Xvfb did not start"
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 "$root/display")"
}

start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  wmpid=$!
  local deadline=$((SECONDS + 20))
  until xprop -root 2>/dev/null | grep -q '_NET_SUPPORTING_WM_CHECK(WINDOW)'; do
    [ $SECONDS -lt $deadline ] || fail "openbox did not start"
    sleep 0.1
  done
}

report() {
  echo "endings_xvfb: $row: $*" >&2
  echo "--- editor's standard error:" >&2
  cat "$work/editor.err" >&2
  exit 1
}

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
cell_painted() { xwd -root -silent >"$work/shot.xwd" && $check tile "$work/shot.xwd" EX.BMP 96 96 1 >/dev/null; }
cell_hidden() { xwd -root -silent >"$work/shot.xwd" && ! $check tile "$work/shot.xwd" EX.BMP 96 96 1 >/dev/null; }

# The level file's bytes as hex: 19 columns of 12 cells, then 0xFF.
level_hex() { python3 -c 'import sys; sys.stdout.write(open(sys.argv[1], "rb").read().hex())' "$1" 2>/dev/null; }
empty=$(python3 -c 'import sys; sys.stdout.write((bytearray(19 * 12) + b"\xff").hex())')
painted=$(python3 -c 'import sys; d = bytearray(19 * 12) + b"\xff"; d[3 * 12 + 3] = 1; sys.stdout.write(d.hex())')

# Starts the editor on an empty level and paints view cell (3, 3) with tile 1.
start_and_paint() {
  row=$1
  local renderer=${2:-} manager=${3:-}
  work="$root/$row"
  mkdir -p "$work/tmp"
  cp "$demo/EX.BMP" "$demo/EDIT.BMP" "$work/"
  printf '19 test.lvl\n' >"$work/length.txt"
  python3 -c 'import sys; open(sys.argv[1], "wb").write(bytearray(19 * 12) + b"\xff")' "$work/test.lvl"
  start_server
  [ -n "$manager" ] && start_window_manager
  cd "$work" || fail "can't enter $work"
  (ulimit -c 0; [ -n "$renderer" ] && export QUILLMOOR_RENDERER=$renderer
    TMPDIR="$work/tmp" exec timeout -s KILL 60 "$editor" >editor.out 2>editor.err) &
  pid=$!
  await "a window named Quillmoor" window_shown
  sleep 0.5
  xdotool mousemove_relative -- 30 20
  sleep 0.2
  xdotool mousemove_relative -- 20 30
  sleep 0.3
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep 0.2
  xdotool mousemove_relative -- 200 150
  await "tile 1 on view cell (3, 3)" cell_painted
}

# The editor's process is the subshell's: timeout runs it, so kill that.
editor_pid() { pgrep -P "$(pgrep -P "$pid" -x timeout || echo "$pid")" -x editor || pgrep -P "$pid" -x editor; }

# The window of SDL's message box, once it is on the screen.
box_window() {
  local w
  for w in $(xwininfo -root -children 2>/dev/null | awk '/"Quillmoor"/ { print $1 }'); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG || continue
    xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && return 0
  done
  return 1
}
box_shown() { box_window && [ -n "$(pgrep -P "$pid" -x editor)" ]; }
# Gone, or a zombie that a container's first process never reaps.
process_gone() { [ ! -e "/proc/$1" ] || [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# box_row ROW SIGNAL FOLDER_KIND: the editor shows a box, and SIGNAL comes.
# FOLDER_KIND notice: the level file does not exist, so the start-up box says
# a new level is started, and a close request saves it (status 0); fatal:
# EDIT.BMP is missing, so the box ends the start (status 1, nothing written).
# Standard error goes through a FIFO to a reader that ends only when every
# process holding it has ended.
box_row() {
  row=$1
  local signal=$2 kind=$3 reader status expected
  work="$root/$row"
  mkdir -p "$work"
  cp "$demo/EX.BMP" "$work/"
  [ "$kind" = notice ] && cp "$demo/EDIT.BMP" "$work/"
  printf '19 new.lvl\n' >"$work/length.txt"
  rm -f "$work/err.fifo"
  mkfifo "$work/err.fifo"
  cat "$work/err.fifo" >"$work/editor.err" &
  reader=$!
  # A background job starts with SIGINT and SIGQUIT ignored; the editor must
  # meet every signal at its default, as from a terminal.
  (ulimit -c 0; cd "$work" && exec env --default-signal "$editor" >/dev/null 2>"$work/err.fifo") &
  pid=$!
  await "the message box" box_shown
  boxpid=$(pgrep -P "$pid" -x editor)
  kill "-$signal" "$pid"
  local deadline=$((SECONDS + 20))
  until process_gone "$pid"; do
    [ $SECONDS -lt $deadline ] || report "SIG$signal: the editor did not end"
    sleep 0.1
  done
  { wait "$pid"; } 2>/dev/null
  status=$?
  pid=
  while kill -0 "$reader" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || report "SIG$signal: a process of the editor still holds its standard error" \
      "($(ps -o pid=,stat=,args= -p "$boxpid" 2>/dev/null || echo "not the box's"))"
    sleep 0.1
  done
  wait "$reader"
  process_gone "$boxpid" || report "SIG$signal: the box's process $boxpid is left"
  boxpid=
  box_window && report "SIG$signal: the box is still on the screen"
  case $signal,$kind in
    KILL,*) expected=$((128 + 9)) ;;
    SEGV,*) expected=$((128 + 11)) ;;
    *,notice) expected=0 ;;
    *,fatal) expected=1 ;;
  esac
  [ $status -eq $expected ] || report "SIG$signal: ended with status $status, not $expected"
  if [ "$kind" = notice ] && [ $expected -eq 0 ]; then
    [ "$(level_hex "$work/new.lvl")" = "$empty" ] || report "SIG$signal: the new level was not saved"
  elif [ -e "$work/new.lvl" ]; then
    report "SIG$signal: new.lvl was written"
  fi
}

# Each signal whose default action ends a process, as the editor takes it:
# the close requests (the real-time ones a test of their own, for time).
close_signals="HUP INT TERM USR1 USR2 ALRM VTALRM PROF IO PWR XCPU XFSZ STKFLT"
realtime_signals=$(kill -l | tr ' \t' '\n\n' | sed -n 's/^SIGRT/RT/p')

case $4 in
  box-signals | box-realtime-signals)
    start_server
    signals=$close_signals
    [ "$4" = box-realtime-signals ] && signals=$realtime_signals
    [ -n "$signals" ] || fail "no signals to send"
    for signal in $signals; do
      box_row "box-$signal" "$signal" notice
    done
    box_row box-fatal-TERM TERM fatal
    echo "endings_xvfb: each box closed by its signal, the close went on, no process left ($(echo $signals | wc -w) signals)"
    ;;
  box-kill)
    start_server
    box_row box-KILL KILL notice
    box_row box-fatal-KILL KILL fatal
    box_row box-SEGV SEGV notice
    echo "endings_xvfb: a box's process ends with the editor"
    ;;
  hangup)
    start_and_paint hangup
    kill -HUP "$(editor_pid)"
    { wait "$pid"; } 2>/dev/null
    status=$?
    pid=
    [ $status -eq 0 ] || report "ended with status $status, not 0"
    [ "$(level_hex test.lvl)" = "$painted" ] || report "test.lvl does not hold the painted cell"
    [ -z "$(ls tmp)" ] || report "TMPDIR holds $(ls tmp)"
    echo "endings_xvfb: hang-up saved"
    ;;
  hangup-minimized)
    start_and_paint hangup-minimized "" openbox
    xdotool search --name 'Quillmoor$' windowminimize --sync
    await "the picture gone from the screen" cell_hidden
    kill -HUP "$(editor_pid)"
    { wait "$pid"; } 2>/dev/null
    status=$?
    pid=
    [ $status -eq 0 ] || report "ended with status $status, not 0"
    [ "$(level_hex test.lvl)" = "$painted" ] || report "test.lvl does not hold the painted cell"
    echo "endings_xvfb: hang-up saved while minimized"
    ;;
  segfault)
    start_and_paint segfault
    kill -SEGV "$(editor_pid)"
    { wait "$pid"; } 2>/dev/null
    status=$?
    pid=
    [ $status -eq $((128 + 11)) ] || report "ended with status $status, not killed by SIGSEGV"
    [ "$(level_hex test.lvl)" = "$empty" ] || report "test.lvl was changed"
    [ "$(level_hex .test.lvl.recovery)" = "$painted" ] || report "the recovery copy does not hold the painted cell"
    [ -z "$(ls tmp)" ] || report "TMPDIR holds $(ls tmp)"
    grep -qxF 'Quillmoor: the editor crashed (SIGSEGV); the level was saved to ".test.lvl.recovery", which the next start opens' editor.err ||
      report "no line naming the recovery copy"
    echo "endings_xvfb: crash rescued into the recovery copy"
    ;;
  lostdisplay-software | lostdisplay-accelerated)
    start_and_paint "$4" "${4#lostdisplay-}"
    kill -KILL "$xpid"
    wait "$xpid" 2>/dev/null
    xpid=
    { wait "$pid"; } 2>/dev/null
    status=$?
    pid=
    [ $status -eq 1 ] || report "ended with status $status, not 1"
    [ "$(level_hex test.lvl)" = "$painted" ] || report "test.lvl does not hold the painted cell"
    [ "$(cat editor.err)" = 'Quillmoor: the display was lost; the level was saved to "test.lvl"' ] ||
      report "standard error is not the one line"
    echo "endings_xvfb: lost display saved (${4#lostdisplay-} picture path)"
    ;;
  *) fail "no ending $4" ;;
esac

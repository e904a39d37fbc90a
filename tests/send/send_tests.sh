#!/usr/bin/env bash
# level-tool send against the stand-in calculator on the virtual cable: the
# variable it receives is the file's, for the demo level and the widest; with
# nothing at the other end, or a calculator that refuses, send fails with its
# message; and only the sending program links the link libraries.
#   send_tests.sh LEVEL_TOOL STAND_IN CONVERTER DEMO_DIR EDITOR SEND
set -uo pipefail

fail() {
  echo "send_tests: $*" >&2
  exit 1
}

[ $# -eq 6 ] || fail "usage: send_tests.sh LEVEL_TOOL STAND_IN CONVERTER DEMO_DIR EDITOR SEND"
tool=$1 stand_in=$2 converter=$3 demo=$4 editor=$5 sender=$6

# Only the sending program loads the GPL link libraries and what they bring.
for program in "$tool" "$converter" "$editor"; do
  needed=$(readelf -d "$program" | grep NEEDED)
  case $needed in
    *libticalcs* | *libticables* | *libtifiles* | *libusb* | *libglib*)
      fail "$(basename "$program") links the link libraries: $needed" ;;
  esac
done
readelf -d "$sender" | grep -q 'NEEDED.*libticalcs' || fail "the sending program does not link libticalcs2"

# Into namespaces of its own, where /tmp can be private: as root, or as a
# user where the system lets one map itself to root there.
if [ "${QUILLMOOR_SEND_INSIDE:-}" != 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    enter=(unshare --mount --ipc)
  elif unshare --user --map-root-user --mount --ipc true 2>/dev/null; then
    enter=(unshare --user --map-root-user --mount --ipc)
  elif [ -n "${CI:-}" ]; then
    fail "CI must run this test, but no private /tmp can be had (not root, no user namespaces)"
  else
    echo "send_tests: skipped: a private /tmp needs root or user namespaces" >&2
    exit 77
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  QUILLMOOR_SEND_INSIDE=1 QUILLMOOR_SEND_WORK="$work" "${enter[@]}" bash "$0" "$@"
  exit
fi

# The old /tmp stays in reach under the private one, at /tmp/old: the build
# and the sources may lie in it (a clone made with mktemp -d).
mkdir -p "$QUILLMOOR_SEND_WORK/tmp/old"
mount --bind /tmp "$QUILLMOOR_SEND_WORK/tmp/old" || fail "the old /tmp can't be kept in reach"
mount --rbind "$QUILLMOOR_SEND_WORK/tmp" /tmp || fail "a private /tmp can't be mounted"
in_old_tmp() {
  case $1 in
    /tmp/*) printf '/tmp/old/%s' "${1#/tmp/}" ;;
    *) printf '%s' "$1" ;;
  esac
}
tool=$(in_old_tmp "$tool") stand_in=$(in_old_tmp "$stand_in") converter=$(in_old_tmp "$converter")
demo=$(in_old_tmp "$demo") editor=$(in_old_tmp "$editor") sender=$(in_old_tmp "$sender")
# The work folder, inside the private /tmp now over the old one.
work=/tmp/work
mkdir -p "$work/level" && cd "$work/level" || fail "no work folder"

# pack LEVEL COUNT: the converter's abcd.89s of that level, in the folder.
pack() {
  cp "$1" packed.lvl
  printf 'packed.lvl\n%s\n' "$2" | "$converter" >/dev/null 2>&1 || fail "the converter failed on $1"
}

# Starts the stand-in and waits for its "ready" line. Bash drops a
# coprocess's variables once it has ended, so its ends and its process id
# are kept apart (calc_out, calc_in, calc_pid).
start_stand_in() {
  coproc CALC { "$stand_in" "$work/received.bin" "$@" 2>"$work/stand-in.err"; }
  calc_pid=$CALC_PID
  exec {calc_out}<&"${CALC[0]}" {calc_in}>&"${CALC[1]}"
  eval "exec ${CALC[0]}<&- ${CALC[1]}>&-"
  read -r line <&"$calc_out" || fail "the stand-in calculator did not start: $(cat "$work/stand-in.err")"
  [ "$line" = ready ] || fail "the stand-in said $line"
}

# The stand-in's last line, once the sender has ended; then it may close
# its end of the cable (its input ends) and end.
stand_in_said() {
  read -r "$1" <&"$calc_out"
  exec {calc_in}>&- {calc_out}<&-
  wait "$calc_pid" 2>/dev/null
}

# The demo level, and the widest with 255 levels.
python3 -c "
import sys
cells = bytes((i * 7 + 3) % 256 for i in range(5453 * 12))
open(sys.argv[1], 'wb').write(cells + b'\xff')" "$work/widest.lvl"
for row in "$demo/vmr.lvl 1" "$work/widest.lvl 255"; do
  set -- $row
  pack "$1" "$2"
  size=$(stat -c %s abcd.89s)
  start_stand_in
  "$tool" send abcd.89s --cable tiemu --port 2 >"$work/out" 2>"$work/err"
  status=$?
  stand_in_said received
  [ $status -eq 0 ] || fail "send of $(basename "$1") failed ($status): $(cat "$work/err") / $(cat "$work/stand-in.err")"
  grep -qx "abcd.89s sent to the TI-89 through the emulator's virtual link: string \"abcd\" in folder \"main\", $2 levels\?, $((size - 98)) level bytes" "$work/out" ||
    fail "send said: $(cat "$work/out")"
  # The variable, as calculator files hold it: from its size to its end tag.
  variable=$((size - 88))
  [ "$received" = "received main\\abcd type 0x0C $variable bytes (announced $variable)" ] ||
    fail "the stand-in $received"
  tail -c +87 abcd.89s | head -c "$variable" | cmp -s - "$work/received.bin" ||
    fail "the variable received differs from $(basename "$1")'s abcd.89s"
done

# Nothing at the other end: it fails at once, with its message.
"$tool" send abcd.89s --cable tiemu --port 2 >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 2 ] || fail "send to nobody exited with $status"
[ "$(cat "$work/err")" = "level-tool: no calculator answered: nothing is at the other end of the emulator's virtual link; start the emulator first" ] ||
  fail "send to nobody said: $(cat "$work/err")"

# A calculator whose abcd is locked refuses it.
start_stand_in --refuse
"$tool" send abcd.89s --cable tie --port 2 >"$work/out" 2>"$work/err"
status=$?
stand_in_said said
[ $status -eq 2 ] || fail "a refused send exited with $status"
[ "$(cat "$work/err")" = "level-tool: the calculator refused \"main\\abcd\": cannot overwrite variable (locked/archived) (a locked or archived abcd, or too little free memory, is a usual reason)" ] ||
  fail "a refused send said: $(cat "$work/err")"
[ "$said" = "refused main\\abcd" ] || fail "the refusing stand-in said $said"
echo "send_tests: the demo and the widest level sent; nobody at the other end and a refusal said"

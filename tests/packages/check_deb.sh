#!/usr/bin/env bash
# Unpacks the Debian package into a scratch root, as dpkg would lay it out,
# and runs what it installed: the converter on the demo level (its abcd.89s
# must equal the one the build's converter writes) and the editor, on its
# scripted backend, on a copy of the demo level.
#   check_deb.sh PACKAGE.deb REFERENCE_CONVERTER
set -uo pipefail

fail() {
  echo "check_deb: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: check_deb.sh PACKAGE.deb REFERENCE_CONVERTER"
deb=$(realpath "$1") || fail "no package at $1"
reference=$(realpath "$2") || fail "no converter at $2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb could not unpack $deb"
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in
  *libsdl2-2.0-0*) ;;
  *) fail "the package does not depend on SDL2's runtime: $depends" ;;
esac
version=$(dpkg-deb -f "$deb" Version)
bin=$scratch/root/usr/bin
demo=$scratch/root/usr/share/quillmoor/demo
for program in quillmoor-editor quillmoor-converter quillmoor-level-tool; do
  [ -x "$bin/$program" ] || fail "no $program in /usr/bin"
done
[ -f "$scratch/root/usr/share/doc/quillmoor/README.md" ] || fail "no README in /usr/share/doc/quillmoor"
[ "$("$bin/quillmoor-converter" --version)" = "converter $version" ] || fail "converter --version"
[ "$("$bin/quillmoor-editor" --version)" = "editor $version" ] || fail "editor --version"

# The documented start: the demo level copied into a folder of one's own.
work=$scratch/level
mkdir -p "$work" "$scratch/expected"
cp "$demo"/* "$work/" || fail "no demo level in /usr/share/quillmoor/demo"
cp "$demo"/* "$scratch/expected/"

(cd "$work" && printf 'vmr.lvl\n1\n' | "$bin/quillmoor-converter" >/dev/null) || fail "the installed converter failed"
(cd "$scratch/expected" && printf 'vmr.lvl\n1\n' | "$reference" >/dev/null) || fail "the build's converter failed"
cmp -s "$work/abcd.89s" "$scratch/expected/abcd.89s" || fail "the installed converter's abcd.89s differs"

# Paints the cell under the cursor's start and ends, which saves.
printf 'press 0\nwait 2\nrelease 0\nwait 1\n' >"$scratch/play.txt"
(cd "$work" && QUILLMOOR_SCRIPT="$scratch/play.txt" "$bin/quillmoor-editor" 2>"$scratch/editor.err") ||
  fail "the installed editor failed: $(cat "$scratch/editor.err")"
cmp -s "$work/vmr.lvl" "$demo/vmr.lvl" && fail "the installed editor saved no change"
[ "$(stat -c %s "$work/vmr.lvl")" = "$(stat -c %s "$demo/vmr.lvl")" ] || fail "the saved level changed its size"
echo "check_deb: $(basename "$deb") installs and runs"

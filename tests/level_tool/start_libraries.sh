#!/usr/bin/env bash
# What the level tool and the converter load as they start. The level tool's
# commands that read no picture (info, text, diff, new, unpack, info of an
# abcd.89s, export-tmx, import-tmx, --help) load no library but the C
# library and the two the Tiled maps need (expat and zlib), the converter
# only the C library: no SDL2 and nothing under it (display, sound), no
# image library, no calculator link library, and, where the build carries
# the C++ runtime inside them, not that either. picture and sheet hand over
# to the program that loads the picture libraries, and still work.
#   start_libraries.sh LEVEL_TOOL CONVERTER DEMO_DIR RUNTIME_INSIDE
# RUNTIME_INSIDE is 1 when the programs carry the C++ runtime (the plain
# build), 0 when they load it (the sanitized build, with the sanitizers'
# own libraries).
set -uo pipefail

fail() {
  echo "start_libraries: $*" >&2
  exit 1
}

[ $# -eq 4 ] || fail "usage: start_libraries.sh LEVEL_TOOL CONVERTER DEMO_DIR RUNTIME_INSIDE"
tool=$(realpath "$1") converter=$(realpath "$2") demo=$3 inside=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$demo"/* "$work/" && cd "$work" || fail "no work folder"
if [ "$inside" = 1 ]; then
  runtime=
else
  runtime='|libm|libstdc\+\+|libgcc_s|libasan|libubsan|libpthread|libdl|librt'
fi
allowed="^(ld-linux[^/]*|libc$runtime)\\.so"
# The Tiled maps' XML and inflate libraries, for the level tool alone.
tool_allowed="^(ld-linux[^/]*|libc|libexpat|libz$runtime)\\.so"

# loaded NAME COMMAND...: runs the command, its input from in.NAME when
# there is one, with the dynamic loader telling every library it starts
# (those loaded later included) into trace.NAME; prints their names.
loaded() {
  local name=$1 input=/dev/null
  shift
  [ -f "in.$name" ] && input=in.$name
  rm -f "trace.$name".*
  LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/trace.$name" "$@" <"$input" >"out.$name" 2>&1 ||
    fail "$* failed: $(cat "out.$name")"
  sed -n 's|.*calling init: \(.*/\)\{0,1\}\([^/]*\)$|\2|p' "trace.$name".* | sort -u
}

# only_allowed PATTERN NAME COMMAND...
only_allowed() {
  local pattern=$1 name=$2 libraries extra
  shift
  libraries=$(loaded "$@") || exit 1
  printf '%s\n' "$libraries" | grep -q '^libc\.so' || fail "$name: the loader's trace names no C library: $libraries"
  extra=$(printf '%s\n' "$libraries" | grep -Ev "$pattern")
  [ -z "$extra" ] || fail "$name loads $(printf '%s' "$extra" | tr '\n' ' ')"
}

printf 'vmr.lvl\n1\n' >in.converter
only_allowed "$allowed" converter "$converter"
[ -f abcd.89s ] || fail "the converter wrote no abcd.89s"
only_allowed "$tool_allowed" info "$tool" info vmr.lvl
only_allowed "$tool_allowed" info-json "$tool" info vmr.lvl --json
only_allowed "$tool_allowed" text "$tool" text vmr.lvl
only_allowed "$tool_allowed" diff "$tool" diff vmr.lvl vmr.lvl
only_allowed "$tool_allowed" unpack "$tool" unpack abcd.89s -o -
only_allowed "$tool_allowed" info-89s "$tool" info abcd.89s
only_allowed "$tool_allowed" new "$tool" new castle
only_allowed "$tool_allowed" export-tmx "$tool" export-tmx vmr.lvl -o level.tmx
only_allowed "$tool_allowed" import-tmx "$tool" import-tmx level.tmx -o imported.lvl
cmp -s imported.lvl vmr.lvl || fail "export-tmx and import-tmx did not give the level back"
only_allowed "$tool_allowed" help "$tool" --help

# The trace sees what the pictures load, so the checks above can fail.
libraries=$(loaded picture "$tool" picture -o level.png) || exit 1
printf '%s\n' "$libraries" | grep -q '^libSDL2' || fail "picture loads no SDL2, or the trace misses it: $libraries"
[ -s level.png ] || fail "picture wrote no level.png"
convert -size 64x32 xc:none -fill '#1e90ff' -draw 'rectangle 32,0 63,31' drawing.png || fail "no drawing"
loaded sheet "$tool" sheet drawing.png -o SHEET.BMP >/dev/null || exit 1
[ "$(stat -c %s SHEET.BMP)" = $((1078 + 640 * 480)) ] || fail "sheet wrote no 8-bit sheet"
# A level tool copied away from the kit says where it looked.
mkdir alone && cp "$tool" alone/level-tool || fail "the level tool can't be copied"
said=$(alone/level-tool picture -o level.png 2>&1)
status=$?
case $status:$said in
  "2:level-tool: the picture program level-tool-pictures is in neither $work/alone nor "*"; install the kit again") ;;
  *) fail "picture without level-tool-pictures: status $status: $said" ;;
esac
echo "start_libraries: the commands that read no picture load only the C library (and the Tiled maps' two)"

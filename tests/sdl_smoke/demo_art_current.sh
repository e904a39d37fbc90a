#!/usr/bin/env bash
# The committed demo files are what make_demo writes today.
#   demo_art_current.sh MAKE_DEMO DEMO_FOLDER
set -u
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$1" "$out" || exit 1
for file in EX.BMP EDIT.BMP length.txt vmr.lvl; do
  cmp "$out/$file" "$2/$file" || { echo "demo/$file is stale: regenerate it (tools/demo_art/README.md)" >&2; exit 1; }
done

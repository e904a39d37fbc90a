#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD_DIR.
#   fuzz/run.sh BUILD_DIR ci           replay each corpus, then a fixed number of runs with a fixed seed
#   fuzz/run.sh BUILD_DIR time SECONDS fuzz each target for SECONDS seconds, all at once
# The corpora in fuzz/corpus/ are seeds and regression inputs; new inputs found
# while fuzzing go to BUILD_DIR/fuzz-corpus/, findings to BUILD_DIR/fuzz-findings/.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: fuzz/run.sh BUILD_DIR ci | time SECONDS}" && pwd)
mode=${2:?usage: fuzz/run.sh BUILD_DIR ci | time SECONDS}
seconds=${3:-60}
ci_runs=${QUILLMOOR_FUZZ_RUNS:-20000}

targets=(script palette bitmap level recovery converter level_tool sheet calc_file tiled_map block_text)
findings="$build/fuzz-findings"
mkdir -p "$findings"
# The level and converter targets save and fsync on every run: memory-backed
# scratch space keeps them fast where there is some.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/quillmoor-fuzz.XXXXXX)
else
  scratch=$(mktemp -d "$build/fuzz-tmp.XXXXXX")
fi
# The targets make their private folders here, not in the system's.
export TMPDIR="$scratch"
trap 'rm -rf "$scratch"' EXIT

# A hang, a leak, an allocation beyond what a bitmap of the largest accepted
# size needs, or a process that outgrows 1 GB is a finding. The targets'
# own output (the loaders' debugger texts) is dropped; the fuzzer's stays.
common=(-timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=160 -close_fd_mask=2 -artifact_prefix="$findings/")

failed=0
running=()
report() {
  echo "fuzz_$1: FAILED; the input is in $findings/ (run \"$build/fuzz/fuzz_$1 FILE\" to see why)" >&2
  failed=1
}

for name in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$name"
  if [ ! -x "$binary" ]; then
    echo "fuzz_$name: not built" >&2
    failed=1
    continue
  fi
  seeds="$here/corpus/$name"
  # Names and shapes the mutations would hardly find alone.
  dict=()
  [ -f "$here/dict/$name.dict" ] && dict=(-dict="$here/dict/$name.dict")
  case $mode in
    ci)
      runs=$ci_runs
      # A level tool run loads and converts the whole tile sheet for every
      # picture, six times the cost of the others' runs: a quarter as many
      # keep its share of CI time alike.
      [ "$name" = level_tool ] && runs=$((ci_runs / 4))
      echo "== fuzz_$name: corpus replay and $runs runs with seed 1"
      # Fuzzing adds inputs to the corpus it is given, so it works on a copy.
      work="$scratch/corpus-$name"
      mkdir -p "$work"
      cp "$seeds"/* "$work"/
      if ! "$binary" "${common[@]}" ${dict[@]+"${dict[@]}"} -runs=0 "$seeds" >"$scratch/$name.log" 2>&1; then
        tail -n 30 "$scratch/$name.log" >&2
        report "$name"
        continue
      fi
      if ! "$binary" "${common[@]}" ${dict[@]+"${dict[@]}"} -runs="$runs" -seed=1 "$work" >>"$scratch/$name.log" 2>&1; then
        tail -n 30 "$scratch/$name.log" >&2
        report "$name"
      fi
      ;;
    time)
      work="$build/fuzz-corpus/$name"
      mkdir -p "$work"
      echo "== fuzz_$name: $seconds s (log: $build/fuzz-$name.log)"
      "$binary" "${common[@]}" ${dict[@]+"${dict[@]}"} -max_total_time="$seconds" "$work" "$seeds" >"$build/fuzz-$name.log" 2>&1 &
      running+=("$name:$!")
      ;;
    *)
      echo "usage: fuzz/run.sh BUILD_DIR ci | time SECONDS" >&2
      exit 2
      ;;
  esac
done
for entry in ${running[@]+"${running[@]}"}; do
  wait "${entry#*:}" || report "${entry%%:*}"
done
exit $failed

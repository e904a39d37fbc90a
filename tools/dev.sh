#!/usr/bin/env bash
# The project's set-up, build and run steps. Usage:
#   tools/dev.sh editor        install what is missing, build, run the editor on the demo level
#   tools/dev.sh test [--ci]   install what is missing, build, run the whole test suite
#   tools/dev.sh bench [desktop [SECONDS] | GOOGLE-BENCHMARK-OPTIONS...]
#                              build and run the benchmarks: all of them, only the desktop one
#                              (SECONDS a row, 30 unless given), or only the in-process ones with those options
#   tools/dev.sh fuzz SECONDS  fuzz each input for SECONDS seconds
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Every Debian package the build, the tests, the benchmarks and the fuzzers use.
packages=(
  cmake make g++ pkg-config git
  libgtest-dev libbenchmark-dev
  libsdl2-dev libx11-dev libtifiles-dev libpng-dev
  clang clang-format libclang-rt-14-dev
  xvfb xauth xdotool x11-apps x11-utils openbox python3
  strace util-linux
)

install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "== Installing ${#missing[@]} packages: ${missing[*]}" >&2
  echo "== Updating the package lists" >&2
  "${sudo[@]}" apt-get update -q
  echo "== Installing" >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Passes the build's output through from the first line that shows work,
# after a stage line; a build with nothing to do stays quiet.
show_work() {
  local stage=$1 line shown=
  while IFS= read -r line; do
    if [ -z "$shown" ]; then
      case $line in
        *"Built target"* | *"Consolidate compiler generated dependencies"* | "") continue ;;
      esac
      echo "== $stage" >&2
      shown=1
    fi
    printf '%s\n' "$line" >&2
  done
}

# build DIR [cmake options...]
build() {
  local dir=$1 log
  shift
  if [ -f "$dir/CMakeCache.txt" ]; then
    # Configured before: say something only if it fails.
    log=$(cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" 2>&1) || {
      printf '%s\n' "$log" >&2
      return 1
    }
  else
    echo "== Configuring ${dir#"$root"/}/" >&2
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2
  fi
  cmake --build "$dir" -j "$jobs" -- --no-print-directory | show_work "Building ${dir#"$root"/}/ (the build's own progress follows)"
}

controls() {
  cat <<'TEXT'
Controls: move the mouse to move the cursor; the left button paints the selected tile, the right one erases;
the left and right arrow keys scroll; click the box at the top right to pick a tile from the sheet;
Esc or F12 saves the level and quits; Alt+Enter switches between window and full screen.
TEXT
}

run_editor() {
  build "$root/build"
  local home=${QUILLMOOR_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/quillmoor}
  mkdir -p "$home"
  # The demo goes in only where nothing is there yet, so the user's edits stay.
  local f
  for f in EX.BMP EDIT.BMP; do
    [ -e "$home/$f" ] || cp "$root/demo/$f" "$home/$f"
  done
  if [ ! -e "$home/length.txt" ] && [ ! -e "$home/vmr.lvl" ]; then
    cp "$root/demo/length.txt" "$root/demo/vmr.lvl" "$home/"
  fi
  echo "Level folder: $home"
  controls
  cd "$home"
  exec "$root/build/app/editor"
}

check_format() {
  local files
  files=$(cd "$root" && git ls-files '*.cpp' '*.h')
  (cd "$root" && clang-format --dry-run -Werror $files)
}

run_tests() {
  local ci=${1:-}
  build "$root/build"
  ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
  if [ "$ci" = --ci ]; then
    echo "== format check"
    check_format
    echo "== sanitized build (AddressSanitizer, UndefinedBehaviorSanitizer)"
    build "$root/build-sanitize" -DQUILLMOOR_SANITIZE=ON -DQUILLMOOR_BENCH=OFF
    ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"
    if [ -x "$root/build/bench/quillmoor_bench" ]; then
      echo "== benchmarks, once, to prove they run"
      (cd "$root/build/bench" && ./quillmoor_bench --benchmark_min_time=0.01 >/dev/null)
      echo "== desktop benchmark, with short rows, to prove it runs"
      python3 "$root/bench/desktop_bench.py" "$root/build/app/editor" "$root/demo" 2 >/dev/null
    fi
    if [ -f "$root/fuzz/CMakeLists.txt" ]; then
      echo "== fuzz corpus replay and fixed-seed runs"
      build "$root/build-fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLMOOR_FUZZ=ON \
        -DQUILLMOOR_TESTS=OFF -DQUILLMOOR_BENCH=OFF
      "$root/fuzz/run.sh" "$root/build-fuzz" ci
    fi
  fi
}

case ${1:-} in
  editor) install_packages; run_editor ;;
  test) install_packages; run_tests "${2:-}" ;;
  bench) install_packages; build "$root/build"
    if [ "${2:-}" = desktop ]; then
      exec python3 "$root/bench/desktop_bench.py" "$root/build/app/editor" "$root/demo" "${3:-30}"
    fi
    (cd "$root/build/bench" && ./quillmoor_bench "${@:2}")
    if [ $# -lt 2 ]; then
      echo
      python3 "$root/bench/desktop_bench.py" "$root/build/app/editor" "$root/demo" 30
    fi ;;
  fuzz) install_packages
    build "$root/build-fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLMOOR_FUZZ=ON \
      -DQUILLMOOR_TESTS=OFF -DQUILLMOOR_BENCH=OFF
    exec "$root/fuzz/run.sh" "$root/build-fuzz" time "${2:-60}" ;;
  format) clang-format -i $(cd "$root" && git ls-files '*.cpp' '*.h' | sed "s|^|$root/|") ;;
  *) echo "usage: tools/dev.sh editor | test [--ci] | bench [desktop [SECONDS] | OPTIONS...] | fuzz SECONDS | format" >&2
    exit 2 ;;
esac

#!/usr/bin/env bash
# The project's set-up, build and run steps. Usage:
#   tools/dev.sh editor        install what is missing, build, run the editor on the demo level
#   tools/dev.sh test [--ci]   install what is missing, build, run the whole test suite
#   tools/dev.sh bench [desktop [SECONDS] | GOOGLE-BENCHMARK-OPTIONS...]
#                              build and run the benchmarks: all of them, only the desktop one
#                              (SECONDS a row, 30 unless given), or only the in-process ones with those options
#   tools/dev.sh fuzz SECONDS  fuzz each input for SECONDS seconds
#   tools/dev.sh windows [--no-tests]  cross-build the Windows programs, test them under wine
#   tools/dev.sh packages      build the Debian package, the Windows zip and installer, and try them
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${QUILLMOOR_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Every Debian package the build, the tests, the benchmarks and the fuzzers use.
packages=(
  cmake make g++ pkg-config git
  libgtest-dev libbenchmark-dev
  libsdl2-dev libx11-dev libtifiles-dev libticalcs-dev libticables-dev libusb-1.0-0-dev libpng-dev libleptonica-dev
  libexpat1-dev zlib1g-dev tiled
  clang clang-format libclang-rt-14-dev
  xvfb xauth xdotool xclip x11-apps x11-utils openbox python3
  strace util-linux groff-base imagemagick
)

# What the Windows cross-build, its tests under wine and the packages add (the
# installer, and the desktop's own checks of the .deb's entry and file type).
windows_packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  libz-mingw-w64-dev wine wine64 dpkg-dev file xz-utils lintian nsis
  desktop-file-utils shared-mime-info xdg-utils libglib2.0-bin
)

# install_packages [EXTRA PACKAGES...]
install_packages() {
  local missing=() p
  for p in "${packages[@]}" "$@"; do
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

# The installed quillmoor command, run on the build: it fills the level
# folder from the demo on the first run, prints the controls and starts the
# editor there.
run_editor() {
  build "$root/build"
  QUILLMOOR_EDITOR="$root/build/app/editor" QUILLMOOR_DEMO="$root/demo" exec sh "$root/app/desktop/quillmoor.sh"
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
    run_windows
    run_packages
  fi
}

# --- Windows: cross-built with MinGW-w64, tested under wine -----------------
windows_dir=$root/build-windows
deps=$windows_dir/deps
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# A private apt configuration that knows Debian's source packages: its own
# source list (the system's Debian entries as deb-src), lists and cache, so the
# system's apt files stay as they are.
private_apt() {
  local apt=$deps/apt
  apt-get -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d" \
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" "$@"
}

private_apt_cache() {
  local apt=$deps/apt
  apt-cache -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d" \
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" "$@"
}

write_source_list() {
  local apt=$deps/apt f
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  : >"$apt/sources.list"
  : >"$apt/sources.list.d/debian-src.sources"
  # deb822 files: keep the stanzas that point at Debian, as source entries.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v RS= -v ORS='\n\n' '/URIs:[^\n]*debian\.org/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" \
      >>"$apt/sources.list.d/debian-src.sources"
  done
  # One-line files.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]].*debian\.org.*\)/deb-src\1/p' "$f" >>"$apt/sources.list"
  done
}

# fetch_source PACKAGE VERSION: unpacks Debian's source package into
# $deps/src/PACKAGE and prints the folder of its source tree. The version of
# the installed library comes first; when the archive no longer has it, the
# newest one it has.
fetch_source() {
  local package=$1 version=$2 dir=$deps/src/$1 v
  write_source_list
  private_apt update -qq
  for v in "$version" $(private_apt_cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV); do
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "Fetching the source of $package $v" >&2
    if (cd "$dir" && private_apt source -qq "$package=$v" >/dev/null 2>"$dir.log"); then
      find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
      return 0
    fi
  done
  cat "$dir.log" >&2
  return 1
}

# cross_cmake SOURCE BUILD [options...]: configures, builds and installs into the prefix.
cross_cmake() {
  local src=$1 dir=$2
  shift 2
  cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps/prefix" -DCMAKE_PREFIX_PATH="$deps/prefix" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  cmake --install "$dir" >/dev/null
}

# SDL2, libpng, Leptonica and GoogleTest for Windows, built once into $deps/prefix and reused.
windows_deps() {
  local version stamp src
  version=$(dpkg-query -W -f='${source:Version}' libsdl2-dev)
  stamp=$deps/prefix/.sdl2-$version
  if [ ! -f "$stamp" ]; then
    src=$(fetch_source libsdl2 "$version")
    [ -n "$src" ] || { echo "no libsdl2 source in $deps/src" >&2; return 1; }
    echo "Building SDL2 $version for Windows" >&2
    # The runtime is linked in statically, so SDL2.dll needs only system DLLs.
    cross_cmake "$src" "$deps/sdl2-build" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF \
      -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc"
    mkdir -p "$deps/prefix/share/licenses/SDL2"
    cp "$src/LICENSE.txt" "$deps/prefix/share/licenses/SDL2/"
    touch "$stamp"
  fi
  # libpng for the level tool, static, on the MinGW zlib.
  version=$(dpkg-query -W -f='${source:Version}' libpng-dev)
  stamp=$deps/prefix/.libpng-$version
  if [ ! -f "$stamp" ]; then
    src=$(fetch_source "$(dpkg-query -W -f='${source:Package}' libpng-dev)" "$version")
    [ -n "$src" ] || { echo "no libpng source in $deps/src" >&2; return 1; }
    echo "Building libpng $version for Windows" >&2
    cross_cmake "$src" "$deps/libpng-build" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
      -DZLIB_USE_STATIC_LIBS=ON
    mkdir -p "$deps/prefix/share/licenses/libpng"
    cp "$src/LICENSE" "$deps/prefix/share/licenses/libpng/"
    touch "$stamp"
  fi
  # Leptonica for the level tool's sheet command, static, with none of the
  # image libraries it can read through: the kit hands it pixels only.
  version=$(dpkg-query -W -f='${source:Version}' libleptonica-dev)
  stamp=$deps/prefix/.leptonica-$version
  if [ ! -f "$stamp" ]; then
    src=$(fetch_source "$(dpkg-query -W -f='${source:Package}' libleptonica-dev)" "$version")
    [ -n "$src" ] || { echo "no Leptonica source in $deps/src" >&2; return 1; }
    echo "Building Leptonica $version for Windows" >&2
    cross_cmake "$src" "$deps/leptonica-build" -DSW_BUILD=OFF -DBUILD_SHARED_LIBS=OFF -DBUILD_PROG=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
    mkdir -p "$deps/prefix/share/licenses/Leptonica"
    cp "$src/leptonica-license.txt" "$deps/prefix/share/licenses/Leptonica/"
    touch "$stamp"
  fi
  # expat for the level tool's Tiled maps, static.
  version=$(dpkg-query -W -f='${source:Version}' libexpat1-dev)
  stamp=$deps/prefix/.expat-$version
  if [ ! -f "$stamp" ]; then
    src=$(fetch_source "$(dpkg-query -W -f='${source:Package}' libexpat1-dev)" "$version")
    [ -n "$src" ] || { echo "no expat source in $deps/src" >&2; return 1; }
    echo "Building expat $version for Windows" >&2
    # The library's own tree is a folder of the source package.
    [ -f "$src/CMakeLists.txt" ] || src=$src/expat
    # Debian's fixes test "#if XML_DTD == 1", as its own (autotools) build
    # defines it; CMake's configuration header defines it empty.
    cmake -S "$src" -B "$deps/expat-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$deps/prefix" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
      -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF >/dev/null
    sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$deps/expat-build/expat_config.h"
    cmake --build "$deps/expat-build" -j "$jobs" >/dev/null
    cmake --install "$deps/expat-build" >/dev/null
    mkdir -p "$deps/prefix/share/licenses/expat"
    cp "$src/COPYING" "$deps/prefix/share/licenses/expat/"

    touch "$stamp"
  fi
  stamp=$deps/prefix/.googletest-$(dpkg-query -W -f='${Version}' googletest)
  if [ ! -f "$stamp" ]; then
    echo "Building GoogleTest for Windows" >&2
    cross_cmake /usr/src/googletest "$deps/googletest-build" -DBUILD_GMOCK=OFF -Dgtest_force_shared_crt=ON
    touch "$stamp"
  fi
}

# Builds the Windows programs in build-windows/ and, unless --no-tests, runs
# the tests under wine: the cross-built unit tests and the Linux drivers of
# the shipped programs.
# wine's server is started to stay up (every test shares it); it and its
# services must not outlive the run, whatever way the run ends.
stop_wine() {
  [ -x "$windows_dir/wine-run" ] && "$windows_dir/wine-run" --stop
  return 0
}

run_windows() {
  local tests=${1:-}
  trap stop_wine EXIT
  install_packages "${windows_packages[@]}"
  windows_deps
  echo "== Windows build (MinGW-w64)"
  cmake -S "$root" -B "$windows_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$deps/prefix" -DQUILLMOOR_BENCH=OFF >/dev/null
  cmake --build "$windows_dir" -j "$jobs" -- --no-print-directory >/dev/null
  echo "Built $windows_dir/app/editor.exe and $windows_dir/converter/converter.exe"
  [ "$tests" = --no-tests ] && return 0
  echo "== Windows unit tests under wine"
  "$windows_dir/wine-run" --start
  ctest --test-dir "$windows_dir" --output-on-failure -j "$jobs"
  echo "== Windows programs under wine, driven by the Linux end-to-end tests"
  local drivers=$windows_dir/drivers
  build "$drivers" -DQUILLMOOR_BENCH=OFF -DQUILLMOOR_EDITOR_PROGRAM="$windows_dir/wine/editor" \
    -DQUILLMOOR_CONVERTER_PROGRAM="$windows_dir/wine/converter" -DQUILLMOOR_LEVEL_TOOL_PROGRAM="$windows_dir/wine/level-tool" \
    -DQUILLMOOR_WINE_RUN="$windows_dir/wine-run"
  ctest --test-dir "$drivers" --output-on-failure -j "$jobs" -L drives_programs
}

# The Debian package from build/, the Windows zip and installer from
# build-windows/, each then unpacked or installed and run as a user would (the
# Windows ones under wine, the installer in a wine prefix of its own).
run_packages() {
  install_packages "${windows_packages[@]}"
  echo "== packages"
  build "$root/build"
  rm -rf "$root/build/packages"
  (cd "$root/build" && cpack -G DEB >/dev/null)
  run_windows --no-tests
  rm -rf "$windows_dir/packages"
  (cd "$windows_dir" && cpack -G ZIP >/dev/null)
  cmake --build "$windows_dir" --target installer -- --no-print-directory >/dev/null
  local deb zip setup
  deb=$(ls "$root/build/packages/"*.deb)
  zip=$(ls "$windows_dir/packages/"*.zip)
  setup=$(ls "$windows_dir/packages/"*-setup.exe)
  bash "$root/tests/packages/check_deb.sh" "$deb" "$root/build/converter/converter"
  "$windows_dir/wine-run" --start
  bash "$root/tests/packages/check_zip.sh" "$zip" "$windows_dir/wine-run" "$root/build/converter/converter"
  bash "$root/tests/packages/check_installer.sh" "$setup" "$windows_dir/tests/packages/record_start.exe" \
    "$windows_dir/tests/windows_endings/launch_detached.exe" "$root/build/converter/converter"
  echo "Packages: $deb $zip $setup"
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
  windows) run_windows "${2:-}" ;;
  packages) run_packages ;;
  format) clang-format -i $(cd "$root" && git ls-files '*.cpp' '*.h' | sed "s|^|$root/|") ;;
  *) echo "usage: tools/dev.sh editor | test [--ci] | bench [desktop [SECONDS] | OPTIONS...] | fuzz SECONDS | format" \
      "| windows [--no-tests] | packages" >&2
    exit 2 ;;
esac

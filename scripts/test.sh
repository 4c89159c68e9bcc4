#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages, when missing),
# then runs every test three ways: the whole suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer; the tests of the binary
# again on a plain build under valgrind's memcheck (no error, no leak of any
# kind); and the fuzz targets, built with clang, replaying their seeds and
# fuzzing for LUMPORT_FUZZ_SECONDS (30) each. Then the other systems' builds:
# lumport.exe cross-built with MinGW-w64 and tested under Wine, and a POSIX
# build without Linux's own calls.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make libgtest-dev python3 freedoom chocolate-doom groff-base mandoc dpkg-dev file hyperfine time
          valgrind clang libclang-rt-14-dev
          g++-mingw-w64-x86-64-posix wine wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build=${BUILD_DIR:-build-test}
jobs=$(nproc)

echo "== sanitizers: every test"
cmake -S . -B "$build" -DLUMPORT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== valgrind memcheck: the tests of the binary"
cmake -S . -B "$build-valgrind" -DLUMPORT_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build-valgrind" -j "$jobs"
LUMPORT_TEST_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all --vgdb=no" \
  ctest --test-dir "$build-valgrind" --output-on-failure -j "$jobs" -L binary

echo "== fuzz: seeds, then ${LUMPORT_FUZZ_SECONDS:-30} s of each target"
cmake -S . -B "$build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DLUMPORT_FUZZ=ON -DLUMPORT_TESTS=OFF \
  -DLUMPORT_FUZZ_SECONDS="${LUMPORT_FUZZ_SECONDS:-30}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build-fuzz" -j "$jobs"
ctest --test-dir "$build-fuzz" --output-on-failure -j "$jobs" -L fuzz

# ---- other systems: Windows under Wine, portable POSIX ---------------------
# Kept apart from the Linux stages above; uses only $build and $jobs.
echo "== windows: lumport.exe cross-built with MinGW-w64, tested under Wine"
case $build in /*) build_abs=$build ;; *) build_abs=$PWD/$build ;; esac
host="$build_abs-valgrind"  # any plain Linux build: its binary-level tests run against lumport.exe
cmake -S . -B "$host" -DLUMPORT_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$host" -j "$jobs" >/dev/null
export WINEPREFIX="$build_abs-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cmake -S . -B "$build-win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMPORT_HOST_BUILD_DIR="$host" >/dev/null
cmake --build "$build-win" -j "$jobs"
# One wineserver for every test (a Wine start costs seconds without it),
# gone a minute after the last; the first start sets up the prefix, and its
# background processes keep that run's output open, hence /dev/null.
mkdir -p "$WINEPREFIX"
wineserver -p60
wineboot -i </dev/null >/dev/null 2>&1
windows_status=0
ctest --test-dir "$build-win" --output-on-failure -j "$jobs" || windows_status=$?
wineserver -k || true
[ "$windows_status" -eq 0 ]

echo "== portable POSIX: no copy_file_range, no fallocate"
cmake -S . -B "$build-portable" -DLUMPORT_PORTABLE_POSIX=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build-portable" -j "$jobs"
if nm -D --undefined-only "$build-portable/lumport" | grep -E 'copy_file_range|fallocate'; then
  echo "the portable build still calls Linux's own functions" >&2
  exit 1
fi
ctest --test-dir "$build-portable" --output-on-failure -j "$jobs" -E 'engine|bench'
# ---- end of other systems --------------------------------------------------

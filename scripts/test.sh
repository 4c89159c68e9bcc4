#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages, when missing),
# then checks the project four ways: the README's first command on a
# configure that finds neither GoogleTest nor Python 3, as on a machine with
# only a compiler and CMake; the whole suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer; a plain Release build, as a packager makes it,
# whose binary tests run again under valgrind's memcheck (no error, no leak of
# any kind) and which is installed and packaged by the install tests; and the
# fuzz targets, built with clang, replaying their seeds and then running
# LUMPORT_FUZZ_RUNS (20000) inputs each from a fixed seed. Then the other
# systems' builds: lumport.exe cross-built with MinGW-w64 and tested under
# Wine, and a POSIX build without Linux's own calls.
#
# Every build but the first is a developer build (LUMPORT_DEVELOPER: warnings
# are errors). In CI (CI set) a test that reports itself skipped fails the
# run: everything the tests need is installed here, so a skip means a check
# that did not happen. JOBS (default: every core) sets the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

# libclang-rt-dev follows the default clang, whatever its version.
packages=(cmake g++ make libgtest-dev python3 python3-omg freedoom chocolate-doom groff-base mandoc
          dpkg-dev file lintian hyperfine time valgrind clang libclang-rt-dev btrfs-progs xfsprogs e2fsprogs
          exfatprogs exfat-fuse g++-mingw-w64-x86-64-posix wine wine64 dsda-doom woof-doom crispy-doom zdbsp deutex)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  # Through env: sudo would drop a variable set in front of it.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build=${BUILD_DIR:-build-test}
jobs=${JOBS:-$(nproc)}
fuzz_runs=${LUMPORT_FUZZ_RUNS:-20000}
# Debian's interpreter, the one python3-omg is installed for (a python3
# earlier on PATH, from pyenv say, would not have it).
python=/usr/bin/python3

# ctest that also fails on a skipped test in CI. Its status is kept by hand:
# called under `||` or `&&`, set -e is off inside the function, which would
# otherwise return the status of its last command.
run_ctest() {
  local log status=0
  log=$(mktemp)
  ctest "$@" --output-on-failure --no-tests=error -j "$jobs" | tee "$log" || status=$?
  local skipped
  skipped=$(grep -F '(Skipped)' "$log" || true)
  rm -f "$log"
  if [ -n "$skipped" ]; then
    if [ -n "${CI:-}" ]; then
      echo "FAIL: tests skipped in CI, where all they need is installed:" >&2
      echo "$skipped" >&2
      [ "$status" -ne 0 ] || status=1
    else
      echo "note: skipped tests (CI fails on these):" >&2
      echo "$skipped" >&2
    fi
  fi
  return "$status"
}
# A failing ctest must fail run_ctest under `||` too, as the Windows step calls it.
selfcheck=0; run_ctest --test-dir /nonexistent/lumport-selfcheck >/dev/null 2>&1 || selfcheck=$?; [ "$selfcheck" -ne 0 ] || { echo "FAIL: run_ctest hides a failure under ||" >&2; exit 1; }

echo "== a compiler and CMake only: the README's first command"
# The README's Set-up command on a configure that finds no GoogleTest and no
# Python 3: the tool builds and converts the example.
bare=$build-bare
cmake -S . -B "$bare" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON >/dev/null
cmake --build "$bare" -j "$jobs" >/dev/null
rm -f "$bare/e1m1-doom2.wad"
"$bare/lumport" examples/e1m1.wad "$bare/e1m1-doom2.wad" LUMPORT.MAP -s >/dev/null
cmp -s <(head -c 4 "$bare/e1m1-doom2.wad") <(printf PWAD) || { echo "FAIL: no converted example" >&2; exit 1; }
echo "converted examples/e1m1.wad"

echo "== sanitizers: every test"
cmake -S . -B "$build" -DLUMPORT_DEVELOPER=ON -DLUMPORT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$build" -j "$jobs"
run_ctest --test-dir "$build"

echo "== plain Release build: the tests of the binary under valgrind memcheck, then install and package"
plain=$build-release
cmake -S . -B "$plain" -DLUMPORT_DEVELOPER=ON -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$plain" -j "$jobs"
LUMPORT_TEST_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all --vgdb=no" \
  run_ctest --test-dir "$plain" -L binary
run_ctest --test-dir "$plain" -L install

echo "== fuzz: seeds, then $fuzz_runs inputs of each target from seed 1"
cmake -S . -B "$build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DLUMPORT_DEVELOPER=ON -DLUMPORT_FUZZ=ON \
  -DBUILD_TESTING=OFF -DLUMPORT_FUZZ_RUNS="$fuzz_runs" -DLUMPORT_FUZZ_SEED=1 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build-fuzz" -j "$jobs"
run_ctest --test-dir "$build-fuzz" -L fuzz

# ---- other systems: Windows under Wine, portable POSIX ---------------------
echo "== windows: lumport.exe cross-built with MinGW-w64, tested under Wine"
case $plain in /*) host=$plain ;; *) host=$PWD/$plain ;; esac  # its binary-level tests run against lumport.exe
export WINEPREFIX="$host-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cmake -S . -B "$build-win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DLUMPORT_DEVELOPER=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMPORT_HOST_BUILD_DIR="$host" -DLUMPORT_HOST_PYTHON="$python" >/dev/null
cmake --build "$build-win" -j "$jobs"
# One wineserver for every test (a Wine start costs seconds without it),
# gone a minute after the last; the first start sets up the prefix, and its
# background processes keep that run's output open, hence /dev/null.
mkdir -p "$WINEPREFIX"
wineserver -p60
wineboot -i </dev/null >/dev/null 2>&1
windows_status=0
run_ctest --test-dir "$build-win" || windows_status=$?
wineserver -k || true
[ "$windows_status" -eq 0 ]

echo "== portable POSIX: no copy_file_range, no fallocate"
cmake -S . -B "$build-portable" -DLUMPORT_PORTABLE_POSIX=ON -DLUMPORT_DEVELOPER=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$build-portable" -j "$jobs"
if nm -D --undefined-only "$build-portable/lumport" | grep -E 'copy_file_range|fallocate'; then
  echo "the portable build still calls Linux's own functions" >&2
  exit 1
fi
# No clone without Linux's own calls, so the copy-on-write tests do not apply.
run_ctest --test-dir "$build-portable" -E 'engine|bench|install' -LE cow
# ---- end of other systems --------------------------------------------------

#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages, when missing),
# then runs every test three ways: the whole suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer; the tests of the binary
# again on a plain build under valgrind's memcheck (no error, no leak of any
# kind); and the fuzz targets, built with clang, replaying their seeds and
# fuzzing for LUMPORT_FUZZ_SECONDS (30) each.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make libgtest-dev python3 freedoom chocolate-doom groff-base mandoc dpkg-dev file hyperfine time
          valgrind clang libclang-rt-14-dev btrfs-progs xfsprogs e2fsprogs)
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

#!/usr/bin/env bash
# Sets the project up and runs the whole test suite, once in the ordinary
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

# Tests never touch the user's data or settings: they get their own data
# root, home and XDG directories (set only for the test runs, so the builds
# keep the user's compiler cache).
test_home="$(mktemp -d)"
trap 'rm -rf "$test_home"' EXIT
mkdir -p "$test_home/root" "$test_home/config" "$test_home/data" "$test_home/runtime"
chmod 700 "$test_home/runtime"
test_env=(env LUMETRA_ROOT="$test_home/root" HOME="$test_home" XDG_CONFIG_HOME="$test_home/config"
  XDG_DATA_HOME="$test_home/data" XDG_RUNTIME_DIR="$test_home/runtime")

"${test_env[@]}" ctest --test-dir build --output-on-failure -j"$jobs"

# The Debian package of the ordinary build, into build/package/ (the suite
# above has checked one made the same way).
cpack --config build/CPackConfig.cmake -G DEB -B build/package

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMETRA_SANITIZE=ON
cmake --build build-asan -j"$jobs"
"${test_env[@]}" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

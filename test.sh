#!/usr/bin/env bash
# Sets up, builds and runs the test suite.
#   ./test.sh             optimised build with assertions (g++), in build/
#   ./test.sh --sanitize  ASan+UBSan build under clang with the libFuzzer
#                         targets, in build-asan/
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh

jobs=$(nproc)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DRAV_SANITIZE=ON -DRAV_FUZZ=ON -DRAV_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  cmake -S . -B "$dir" -G Ninja -DRAV_BENCH=ON
fi
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error

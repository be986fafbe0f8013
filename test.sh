#!/usr/bin/env bash
# Sets up, builds and runs the test suite.
#   ./test.sh             optimised build with assertions (g++), in build/
#   ./test.sh --sanitize  ASan+UBSan build under clang, in build-asan/ (the
#                         fuzz corpora replay through fuzzreplay; the
#                         libFuzzer binaries are fuzz/run.sh's, in build-fuzz/)
#   --build-only          set up, configure and build, run nothing
#   --test-only           run the suite of a tree built before
#   --help, -h            print this text
# (.ci/run and scripts/ci_time.sh run the halves apart.)
set -euo pipefail
cd "$(dirname "$0")"

sanitize=0 build=1 test=1
for arg in "$@"; do
  case $arg in
    --sanitize) sanitize=1 ;;
    --build-only) test=0 ;;
    --test-only) build=0 ;;
    --help|-h) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "test.sh: unknown option $arg (use --sanitize, --build-only, --test-only or --help)" >&2; exit 2 ;;
  esac
done

# RAV_JOBS caps the build's and the suite's parallel jobs (default: every CPU).
jobs=${RAV_JOBS:-$(nproc)}
if [ "$sanitize" = 1 ]; then
  dir=build-asan
  configure=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRAV_SANITIZE=ON -DRAV_FUZZ=OFF -DRAV_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  # The bench programs are left to scripts/bench.sh (a build that has them
  # keeps them; a fresh one, as in CI, builds none).
  configure=()
fi
if [ "$build" = 1 ]; then
  ./scripts/setup.sh
  cmake -S . -B "$dir" -G Ninja "${configure[@]}"
  cmake --build "$dir" -j "$jobs"
fi
if [ "$test" = 1 ]; then
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
fi

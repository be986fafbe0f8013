#!/usr/bin/env bash
# The suite under ThreadSanitizer (clang, RAV_TSAN=ON, in build-tsan/).  A
# race report fails its test (halt_on_error).
#   scripts/tsan.sh [ctest arguments...]   e.g. scripts/tsan.sh -R 'Thread|FIFO'
#   scripts/tsan.sh --ci                   what CI runs (.ci/run's tsan step):
#       only the codec's and the pipeline's test programs (with the codec
#       library their load-road tests load) are built, and their tests run
#   TSAN_TARGETS=test_RavBasicLibs_RavZ_tccb scripts/tsan.sh \
#     -R 'Tccb|YSection|PixelCopy|ZoomMapping|DupPointerMap|OrientRect|TileHuffman'
#       builds only the named targets (here the tiled-buffer tests, about 70
#       steps) and runs the tests the filter picks (their 126 tests)
# JOBS caps the build's and the suite's parallel jobs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-3}
if [ "${1:-}" = "--ci" ]; then
  shift
  TSAN_TARGETS="test_codec test_codec_module test_RavE_pipeline"
  set -- -R '^(test_codec|test_codec_module|test_RavE_pipeline)/' --no-tests=error "$@"
fi
cmake -S . -B build-tsan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRAV_TSAN=ON -DRAV_BENCH=OFF -DRAV_FUZZ=OFF
if [ -n "${TSAN_TARGETS:-}" ]; then
  read -r -a targets <<<"$TSAN_TARGETS"
  cmake --build build-tsan -j "$jobs" --target "${targets[@]}"
else
  cmake --build build-tsan -j "$jobs"
fi
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build-tsan -j "$jobs" --output-on-failure "$@"

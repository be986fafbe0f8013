#!/usr/bin/env bash
# The suite under ThreadSanitizer (clang, RAV_TSAN=ON, in build-tsan/), run by
# hand before landing threaded work; CI does not run it.
#   scripts/tsan.sh [ctest arguments...]   e.g. scripts/tsan.sh -R 'Thread|FIFO'
#   TSAN_TARGETS=test_RavBasicLibs_RavZ_tccb scripts/tsan.sh \
#     -R 'Tccb|YSection|PixelCopy|ZoomMapping|DupPointerMap|OrientRect|TileHuffman'
#       builds only the named targets (here the tiled-buffer tests, about 70
#       steps) and runs the tests the filter picks (their 126 tests)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-3}
cmake -S . -B build-tsan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRAV_TSAN=ON -DRAV_BENCH=OFF
if [ -n "${TSAN_TARGETS:-}" ]; then
  read -r -a targets <<<"$TSAN_TARGETS"
  cmake --build build-tsan -j "$jobs" --target "${targets[@]}"
else
  cmake --build build-tsan -j "$jobs"
fi
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build-tsan -j "$jobs" --output-on-failure "$@"

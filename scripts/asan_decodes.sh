#!/usr/bin/env bash
# Repeated decodes of a sample under AddressSanitizer with leak checking, run
# by hand (CI does not run it).  Each decode is a process of its own: the
# codec is loaded, the engine starts its threads, develops, shuts down and
# the process exits, when LeakSanitizer stops every thread to scan memory.
# A thread still leaving at that point once made the scan fault now and then
# ("Tracer caught signal 11"); the engine now joins its threads before it
# shuts down, and every run here must pass.
#   scripts/asan_decodes.sh [RUNS] [PARALLEL] [FILE]
#     RUNS       decodes in all (default 200)
#     PARALLEL   decodes at once, to load the machine (default the processor count)
#     FILE       the file to decode (default samples/sample.kvr)
# It configures build-asan/ as test.sh --sanitize does and builds only the
# codec, kvrdecode and regmodule there.  Failing runs keep their output in a
# folder it names.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
parallel=${2:-$(nproc)}
file=$(realpath "${3:-samples/sample.kvr}")
dir=build-asan
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRAV_SANITIZE=ON -DRAV_FUZZ=ON -DRAV_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target kvrcodec kvrdecode regmodule

work=$(mktemp -d)
export KVR_REGISTRY_FILE="$work/registry.reg" TMPDIR="$work"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$dir/regmodule" "$dir/kvrcodec.so" >/dev/null

# One decode: its output kept only when it fails.
decode_once() {
  local i=$1 log="$work/run-$1.log"
  if "$dir/kvrdecode" "$file" --record >"$log" 2>&1; then
    rm -f "$log"
  else
    echo "run $i failed (exit $?): $log" >&2
  fi
}
export -f decode_once
export dir file work
seq 1 "$runs" | xargs -P "$parallel" -I{} bash -c 'decode_once {}'

failed=$(find "$work" -name 'run-*.log' | wc -l)
echo "asan decodes of $file, $parallel at once (load $(cut -d' ' -f1-3 /proc/loadavg)):"
echo "$((runs - failed)) passed, $failed failed"
if [ "$failed" -ne 0 ]; then
  echo "the failing runs' output is in $work" >&2
  exit 1
fi
rm -rf "$work"

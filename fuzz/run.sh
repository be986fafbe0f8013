#!/usr/bin/env bash
# Fuzzing with time: builds the clang fuzz targets (ASan + UBSan with the
# fuzzer's coverage on every library, in build-fuzz/; FUZZ_BUILD names
# another) and runs every target of fuzz/targets.txt for the given minutes,
# several at once.  The sanitizer build of ./test.sh --sanitize (build-asan/)
# has no fuzzer coverage and no libFuzzer binaries: it only replays the
# corpora.
#
#   fuzz/run.sh [minutes] [target...]      default 10 minutes, every target
#                                          (a target by its name, kvr_decoder,
#                                          or its path, codec/kvr_decoder)
#   FUZZ_JOBS=3 fuzz/run.sh 10             targets run at once (default 3)
#
# The committed seeds (fuzz/corpus/NAME/) are read, never written: new inputs
# go to fuzz/out/NAME/corpus/, crashes, leaks and timeouts to
# fuzz/out/NAME/findings/, the log to fuzz/out/NAME/log.  A finding worth
# keeping becomes a seed by hand, together with its fix.  The summary lists
# executions, new inputs and findings per target.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
shift || true
jobs=${FUZZ_JOBS:-3}
build=${FUZZ_BUILD:-build-fuzz}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e 's/[[:space:]]*$//' fuzz/targets.txt)
fi
# fuzz/targets.txt lists paths below fuzz/; the build and the outputs go by
# the name.
targets=("${targets[@]##*/}")

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRAV_SANITIZE=ON -DRAV_FUZZ=ON -DRAV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local name=$1 out=fuzz/out/$1
  mkdir -p "$out/corpus" "$out/findings"
  # New inputs land in the first folder; the seeds are only read.
  "$build/fuzz/fuzz_$name" "$out/corpus" "fuzz/corpus/$name" \
    -max_total_time=$((minutes * 60)) -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="$out/findings/" -print_final_stats=1 >"$out/log" 2>&1 || true
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

printf '%-24s %14s %8s %8s\n' target executions new findings
for name in "${targets[@]}"; do
  out=fuzz/out/$name
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/log" 2>/dev/null | grep -o '[0-9]*$' || echo '?')
  added=$(find "$out/corpus" -type f 2>/dev/null | wc -l)
  found=$(find "$out/findings" -type f 2>/dev/null | wc -l)
  printf '%-24s %14s %8s %8s\n' "$name" "${execs:-?}" "$added" "$found"
done

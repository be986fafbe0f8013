#!/usr/bin/env bash
# Builds the Google Benchmark programs of bench/ (CI does not build them) in
# the optimised build, build/, turning -DRAV_BENCH=ON there, and with --run
# runs them.
#   scripts/bench.sh                   builds every bench program
#   scripts/bench.sh NAME...           builds bench/NAME.cpp's programs only
#   scripts/bench.sh --run [NAME...]   builds, then runs each in turn (a short
#                                      run, enough to see that it works and
#                                      its figures beside the reference;
#                                      run build/bench/NAME by hand for
#                                      steady figures)
# RAV_JOBS caps the build's parallel jobs (default: every CPU), as in test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
run=0
if [ "${1:-}" = "--run" ]; then
  run=1
  shift
fi
if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in bench/*.cpp; do
    names+=("$(basename "$src" .cpp)")
  done
fi
./scripts/setup.sh
cmake -S . -B build -G Ninja -DRAV_BENCH=ON >/dev/null
cmake --build build -j "${RAV_JOBS:-$(nproc)}" --target "${names[@]}"
if [ "$run" = 1 ]; then
  for name in "${names[@]}"; do
    if ! grep -q 'BENCHMARK' "bench/$name.cpp"; then
      continue  # a helper program such as peer_samples, run by bench/peers.sh
    fi
    echo "== $name"
    ./build/bench/"$name" --benchmark_min_time=0.05
  done
fi

#!/bin/sh
# Manual measure of the codec road's memory (not run by CI), on the
# photograph-like samples of bench/peers.sh, kvrdecode pinned to the same
# CPUs with taskset:
#  1. turned files: the peak resident memory and wall time of a file with
#     EXIF orientation 3, 6 and 8 beside the same file upright (orientation
#     1), at 24 and 50 MP, RUNS interleaved runs each (medians), and every
#     orientation 2 to 8 of the 24 MP file checked to decode to the upright
#     picture turned, pixel for pixel (turned_tiff_check);
#  2. address space: the smallest address-space limit (prlimit --as, to
#     10 MB) under which the bundled sample, a 6 MP, a 24 MP and a 50 MP file
#     (8688 x 5792, upright and turned to portrait) decode, every larger
#     limit of a ladder up to 2 GB checked to decode too (for the 50 MP
#     files every 10 MB over the 400 MB above the smallest, where the
#     development's cache, stacks and heap meet the pool), and the 24 MP
#     file's wall time under a 1.2 GB limit beside none.
#   bench/memory.sh [CPUS [RUNS]]     (defaults: 0-2, 3 runs)
# (build with -DRAV_BENCH=ON first; peak memory comes from /usr/bin/time)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
cpus=${1:-0-2}
runs=${2:-3}
for tool in /usr/bin/time taskset prlimit; do
  command -v "$tool" >/dev/null 2>&1 || { echo "memory.sh: $tool is missing"; exit 1; }
done
cmake --build build -j3 --target kvrcodec kvrdecode regmodule peer_samples turned_tiff_check
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
export KVR_REGISTRY_FILE="$work/registry.reg" TMPDIR="$work/tmp"
./build/regmodule build/kvrcodec.so >/dev/null
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# sample DIR WIDTH HEIGHT ORIENTATION: a 16-bit ".kvr" of the scene.
sample() {
  mkdir -p "$1"
  ./build/bench/peer_samples "$1" "$2" "$3" 1 dark 1 "$4" >/dev/null
  rm -f "$1/in.dng"
}
# run FILE OUT [LIMIT_MB]: one pinned decode; prints "wall peakKiB", or
# "fail" when it did not decode.
run() {
  limit=""
  [ -n "${3:-}" ] && limit="prlimit --as=$(($3 * 1000000))"
  # shellcheck disable=SC2086
  if /usr/bin/time -f "%e %M" -o "$work/time" taskset -c "$cpus" $limit "$root/build/kvrdecode" "$1" "$2" \
    >/dev/null 2>"$work/err"; then
    cat "$work/time"
  else
    echo fail
  fi
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); CPUs $cpus; $runs runs"
echo "== turned files"
for size in "6000 4000 24" "8660 5774 50"; do
  set -- $size
  for o in 1 3 6 8; do sample "$work/o$o" "$1" "$2" "$o"; done
  for o in 1 3 6 8; do run "$work/o$o/in.kvr" "$work/out.tif" >/dev/null; done
  for o in 1 3 6 8; do : > "$work/o$o/figures"; done
  i=0
  while [ "$i" -lt "$runs" ]; do
    for o in 1 3 6 8; do run "$work/o$o/in.kvr" "$work/out.tif" >> "$work/o$o/figures"; rm -f "$work/out.tif"; done
    i=$((i + 1))
  done
  bm=$(cut -d' ' -f2 "$work/o1/figures" | median)
  bw=$(cut -d' ' -f1 "$work/o1/figures" | median)
  for o in 1 3 6 8; do
    w=$(cut -d' ' -f1 "$work/o$o/figures" | median)
    m=$(cut -d' ' -f2 "$work/o$o/figures" | median)
    awk -v n="$3 MP orientation $o" -v w="$w" -v m="$m" -v bw="$bw" -v bm="$bm" \
      'BEGIN { printf "%-22s wall %6.2f s (%4.2fx)  peak %7.1f MiB (%4.2fx upright)\n", n, w, w / bw, m / 1024, m / bm }'
  done
  rm -rf "$work"/o?
done

echo "== every orientation decodes to the upright picture turned (24 MP)"
sample "$work/up" 6000 4000 1
"$root/build/kvrdecode" "$work/up/in.kvr" "$work/up.tif" >/dev/null
for o in 2 3 4 5 6 7 8; do
  sample "$work/t" 6000 4000 "$o"
  "$root/build/kvrdecode" "$work/t/in.kvr" "$work/t.tif" >/dev/null
  if ./build/bench/turned_tiff_check "$work/up.tif" "$work/t.tif" "$o"; then
    echo "orientation $o: identical to the upright picture turned"
  else
    echo "orientation $o: DIFFERS"
  fi
  rm -rf "$work/t" "$work/t.tif"
done
rm -rf "$work/up" "$work/up.tif"

echo "== address space"
sample "$work/s6" 3000 2000 1
sample "$work/s24" 6000 4000 1
sample "$work/s50" 8688 5792 1
sample "$work/p50" 8688 5792 6
# NAME FILE GOAL_MB FINE_MB: the fine ladder's span above the smallest limit.
for entry in "sample $root/samples/sample.kvr 400 0" "6MP $work/s6/in.kvr 700 0" "24MP $work/s24/in.kvr 1200 0" \
  "50MP $work/s50/in.kvr 900 400" "50MP-portrait $work/p50/in.kvr 900 400"; do
  set -- $entry
  # The smallest limit that decodes, to 10 MB: the first of a 50 MB
  # ladder, then back in 10 MB steps.
  mb=50
  while [ "$mb" -le 2000 ] && [ "$(run "$2" "$work/out.tif" "$mb")" = fail ]; do mb=$((mb + 50)); done
  while [ "$mb" -gt 10 ] && [ "$(run "$2" "$work/out.tif" $((mb - 10)))" != fail ]; do mb=$((mb - 10)); done
  larger="every larger limit of the ladder decodes"
  fine=""
  [ "$4" -gt 0 ] && fine=$(seq $((mb + 10)) 10 $((mb + $4)))
  for up in $(printf '%s\n' $fine $((mb + 10)) $((mb + 50)) $((mb + 100)) 300 400 500 700 900 1000 1200 1500 2000 |
    sort -nu); do
    [ "$up" -gt "$mb" ] || continue
    [ "$(run "$2" "$work/out.tif" "$up")" = fail ] && larger="FAILS at $up MB"
  done
  rm -f "$work/out.tif"
  verdict="within the goal of $3 MB"
  [ "$mb" -lt "$3" ] || verdict="ABOVE the goal of $3 MB"
  echo "$1: decodes from $mb MB ($verdict); $larger"
done
: > "$work/free"
: > "$work/limited"
i=0
while [ "$i" -lt "$runs" ]; do
  run "$work/s24/in.kvr" "$work/out.tif" | cut -d' ' -f1 >> "$work/free"
  run "$work/s24/in.kvr" "$work/out.tif" 1200 | cut -d' ' -f1 >> "$work/limited"
  i=$((i + 1))
done
echo "24MP wall: $(median < "$work/free") s without a limit, $(median < "$work/limited") s under 1.2 GB"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

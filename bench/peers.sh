#!/bin/sh
# Manual comparison with two other raw developers (not run by CI): the same
# photograph-like samples as a ".kvr" file and as an uncompressed CFA DNG,
# decoded by kvrdecode (through the registered codec) and by the peers'
# command-line tools on the DNG (they are run, never linked), all pinned to
# the same CPUs with taskset.  One warm-up, then RUNS interleaved runs each;
# prints the median wall time, CPU time (user + system), peak resident
# memory and MP/s, and each figure over LibRaw's (dcraw_emu), the wall time
# also as the median of each round's ratio, with the load average before
# and after.  kvrdecode also runs at --scale 2.  Each scene
# (kvr_scene.h: dark, normal and bright exposures of the photograph) is
# written and timed in turn, so the figures do not rest on one exposure.
#   bench/peers.sh [WIDTH HEIGHT [COMPRESSION [CPUS [RUNS [SCENES]]]]]
#     defaults: 6000 4000, compression 1 (or 32773, 65001), CPUs 0-2, 5 runs,
#     scenes "dark normal bright"; STRIPS=N in the environment writes a
#     Huffman-coded file (compression 65001) in N strips coded one by one
# (build with -DRAV_BENCH=ON first; peak memory comes from /usr/bin/time)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
width=${1:-6000}
height=${2:-4000}
compression=${3:-1}
cpus=${4:-0-2}
runs=${5:-5}
scenes=${6:-dark normal bright}
for tool in dcraw dcraw_emu /usr/bin/time taskset; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends dcraw libraw-bin time \
      util-linux
    break
  fi
done
cmake --build build -j4 --target kvrcodec kvrdecode regmodule peer_samples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KVR_REGISTRY_FILE="$work/registry.reg"
./build/regmodule build/kvrcodec.so
# One timed run: "wall cpu peakKiB".
run() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" taskset -c "$cpus" "$@" >/dev/null 2>&1
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

kvr() { run "$root/build/kvrdecode" "$work/in.kvr" "$work/out.tif"; }
half() { run "$root/build/kvrdecode" "$work/in.kvr" "$work/half.tif" --scale 2; }
libraw() { (cd "$work" && run dcraw_emu -4 -T -q 3 in.dng); }
dcraw() { (cd "$work" && run dcraw -4 -T -q 3 in.dng); }
mp=$(awk -v w="$width" -v h="$height" 'BEGIN { print w * h / 1e6 }')
col() { cut -d' ' -f"$2" "$work/$1" | median; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); CPUs $cpus; $runs runs"
for scene in $scenes; do
  ./build/bench/peer_samples "$work" "$width" "$height" "$compression" "$scene" "${STRIPS:-1}"
  for f in kvr half libraw dcraw; do $f >/dev/null; done
  for f in kvr half libraw dcraw; do : > "$work/$f"; done
  i=0
  while [ "$i" -lt "$runs" ]; do
    for f in kvr half libraw dcraw; do $f >> "$work/$f"; done
    i=$((i + 1))
  done
  bw=$(col libraw 1)
  bc=$(col libraw 2)
  bm=$(col libraw 3)
  for f in kvr half libraw dcraw; do
    case $f in
      kvr) name="kvrdecode" ;;
      half) name="kvrdecode --scale 2" ;;
      libraw) name="dcraw_emu -4 -T -q 3" ;;
      dcraw) name="dcraw -4 -T -q 3" ;;
    esac
    # The median of each round's wall time over dcraw_emu's in the same
    # round: steadier than the ratio of the medians on a busy machine.
    rr=$(paste -d' ' "$work/$f" "$work/libraw" | awk '{ print $1 / $4 }' | median)
    awk -v n="$name" -v w="$(col $f 1)" -v c="$(col $f 2)" -v m="$(col $f 3)" -v mp="$mp" -v bw="$bw" -v bc="$bc" \
      -v bm="$bm" -v rr="$rr" 'BEGIN { printf "%-21s wall %6.2f s (%4.2fx, rounds %4.2fx)  cpu %6.2f s (%4.2fx)  peak %6.1f MiB (%4.2fx)  %6.2f MP/s\n",
                           n, w, w / bw, rr, c, c / bc, m / 1024, m / bm, mp / w }'
  done
  echo "(x: over dcraw_emu's figure on the $scene scene; rounds: the median of the rounds' own ratios)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/bin/sh
# Manual comparison with two other raw developers (not run by CI): the same
# samples as a 16-bit ".kvr" file and as an uncompressed CFA DNG, decoded by
# kvrdecode (through the registered codec) and by the peers' command-line
# tools on the DNG (they are run, never linked).  One warm-up, then 10
# interleaved runs each; prints the median wall and CPU time, MP/s, and each
# peer's time over kvrdecode's.
#   bench/peers.sh [WIDTH HEIGHT]     (build with -DRAV_BENCH=ON first)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
width=${1:-6000}
height=${2:-4000}
for tool in dcraw dcraw_emu; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends dcraw libraw-bin
    break
  fi
done
cmake --build build -j4 --target kvrcodec kvrdecode regmodule peer_samples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KVR_REGISTRY_FILE="$work/registry.reg"
./build/regmodule build/kvrcodec.so
./build/bench/peer_samples "$work" "$width" "$height"

# One timed run: "wall cpu" in seconds.
run() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

kvr() { run "$root/build/kvrdecode" "$work/in.kvr" "$work/out.tif"; }
peer1() { (cd "$work" && run dcraw -4 -T -q 3 in.dng); }
peer2() { (cd "$work" && run dcraw_emu -4 -T -q 3 in.dng); }

for f in kvr peer1 peer2; do $f >/dev/null; done
: > "$work/kvr"; : > "$work/peer1"; : > "$work/peer2"
i=0
while [ $i -lt 10 ]; do
  for f in kvr peer1 peer2; do $f >> "$work/$f"; done
  i=$((i + 1))
done
mp=$(awk -v w="$width" -v h="$height" 'BEGIN { print w * h / 1e6 }')
base=$(cut -d' ' -f1 "$work/kvr" | median)
for f in kvr peer1 peer2; do
  wall=$(cut -d' ' -f1 "$work/$f" | median)
  cpu=$(cut -d' ' -f2 "$work/$f" | median)
  name=$f
  [ $f = peer1 ] && name="dcraw -4 -T -q 3"
  [ $f = peer2 ] && name="dcraw_emu -4 -T -q 3"
  [ $f = kvr ] && name="kvrdecode"
  awk -v n="$name" -v w="$wall" -v c="$cpu" -v mp="$mp" -v b="$base" \
    'BEGIN { printf "%-22s wall %6.2f s  cpu %6.2f s  %7.2f MP/s  %5.2f x kvrdecode\n", n, w, c, mp / w, w / b }'
done

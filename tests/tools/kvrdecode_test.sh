#!/bin/sh
# The main road from the command line: register the codec library in a
# registry of our own, decode a file to a 16-bit RGB TIFF that libtiff reads,
# refuse a damaged file with its status, and find nothing once unregistered.
#   kvrdecode_test.sh BUILD_DIR SAMPLE
set -u
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KVR_REGISTRY_FILE="$work/registry.reg" TMPDIR="$work"
fail() { echo "FAIL: $*"; exit 1; }

"$build/regmodule" "$build/kvrcodec.so" || fail "regmodule"
"$build/regmodule" "$build/kvrcodec.so" || fail "regmodule again"
(cd "$work" && "$build/kvrdecode" "$sample") || fail "kvrdecode"
out="$work/$(basename "$sample" .kvr).tif"
info=$(tiffinfo "$out" 2>&1) || fail "tiffinfo: $info"
echo "$info" | grep -q "Bits/Sample: 16" || fail "not 16-bit: $info"
echo "$info" | grep -q "Samples/Pixel: 3" || fail "not 3 samples: $info"
# Developed content: the sample's size, pixels that vary, a grey ramp that
# comes out grey (to 1 %) under the as-shot white balance and a red patch
# that comes out red (a flat, grey or tinted picture would not).
size=$(identify -format '%w %h' "$out") || fail "identify"
[ "$size" = "64 48" ] || fail "size $size"
stats=$(convert "$out" -format '%[fx:standard_deviation]' info:) || fail "statistics"
echo "$stats" | awk '{ exit !($1 > 0.05) }' || fail "flat pixels: $stats"
pixel() { convert "$out" -crop "1x1+$1+$2" -format '%[fx:r] %[fx:g] %[fx:b]' info:; }
grey=$(pixel 40 10) || fail "ramp pixel"
echo "$grey" | awk '{ r = $1 / $2 - 1; b = $3 / $2 - 1; if (r < 0) r = -r; if (b < 0) b = -b
                      exit !($2 > 0.2 && r <= 0.01 && b <= 0.01) }' ||
  fail "ramp not grey (red / green and blue / green within 1 %): $grey"
red=$(pixel 8 36) || fail "patch pixel"
echo "$red" | awk '{ exit !($1 > $2 + 0.2 && $1 > $3 + 0.2) }' || fail "red patch not red: $red"
"$build/kvrdecode" "$sample" "$work/p.tif" --preview || fail "preview"
"$build/kvrdecode" "$sample" "$work/r.tif" --rotate 90 --ev 1 --wb daylight --set user || fail "options"
[ "$(identify -format '%w %h' "$work/r.tif")" = "48 64" ] || fail "rotation 90 not turned"
"$build/kvrdecode" "$sample" "$work/s.tif" --scale 2 || fail "--scale 2"
[ "$(identify -format '%w %h' "$work/s.tif")" = "32 24" ] || fail "--scale 2 size"

# A damaged file (the sample cut short) fails with its status.
head -c 200 "$sample" > "$work/cut.kvr"
if err=$("$build/kvrdecode" "$work/cut.kvr" "$work/cut.tif" 2>&1); then fail "cut file decoded"; fi
echo "$err" | grep -q "0x[0-9A-F]\{8\}" || fail "no status: $err"
"$build/kvrdecode" "$sample" "$work/x.tif" --rotate 45 >/dev/null 2>&1 && fail "rotation 45 accepted"

"$build/regmodule" -u "$build/kvrcodec.so" || fail "unregister"
err=$("$build/kvrdecode" "$sample" "$work/y.tif" 2>&1) && fail "decoded unregistered"
echo "$err" | grep -q "0x88982F50" || fail "not component-not-found: $err"
echo "kvrdecode: 1 passed, 0 failed"

#!/bin/sh
# The bundled sample's grey ramp (its top half) develops neutral under the
# as-shot white balance, and the tone options keep it neutral: in every
# pixel of the ramp away from the dark end and the edges, red / green and
# blue / green lie within 1 %.  The options must still do their work: the
# ramp's green brightens with --gamma 2 and darkens with --gamma 0.5, and its
# spread grows with --contrast 1 and shrinks with --contrast -1.
#   kvrdecode_neutral_test.sh BUILD_DIR SAMPLE
set -u
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KVR_REGISTRY_FILE="$work/registry.reg" TMPDIR="$work"
"$build/regmodule" "$build/kvrcodec.so" >/dev/null || { echo "FAIL: regmodule"; exit 1; }

passed=0
failed=0
n=0
# check NAME EXPECT OPTION...: decode with the options, then the largest
# deviation of red / green and blue / green from 1 over the ramp (columns
# 16..55, rows 2..13: the development spreads the colour of the patches
# below row 24 some rows up; pixels whose green is below 1/64 of the range
# are too dark to tell), and the ramp's mean and spread of green against the
# defaults' as EXPECT says (brighter, darker, steeper, flatter or "-").
check() {
  name=$1
  expect=$2
  shift 2
  n=$((n + 1))
  out="$work/ramp$n.tif"
  if ! "$build/kvrdecode" "$sample" "$out" "$@" >"$work/log" 2>&1; then
    echo "FAIL $name: kvrdecode: $(cat "$work/log")"
    failed=$((failed + 1))
    mean=0
    spread=0
    return
  fi
  ramp=$(convert "$out" -crop 40x12+16+2 +repage -depth 16 txt:- | awk -F'[(),]' '
    NR > 1 { sum += $4; n++; if ($4 > high) high = $4; if (low == "" || $4 < low) low = $4 }
    NR > 1 && $4 >= 1024 {
      r = $3 / $4 - 1; if (r < 0) r = -r
      b = $5 / $4 - 1; if (b < 0) b = -b
      if (r > worst) { worst = r; at = $1 "," $2 " R/G " $3 / $4 }
      if (b > worst) { worst = b; at = $1 "," $2 " B/G " $5 / $4 }
      count++
    }
    END { if (count < 400) print "0 0 only " count " pixels"; else printf "%d %d %.4f at %s\n", sum / n, high - low, worst, at }')
  set -- $ramp
  mean=$1
  spread=$2
  shift 2
  worst="$*"
  ok=1
  case $worst in
    0.00[0-9]*) ;;
    *) echo "FAIL $name: grey ramp off neutral by $worst"; ok=0 ;;
  esac
  # Without the defaults' figures (their decode failed) there is nothing to
  # compare with.
  [ "$baseMean" -gt 0 ] || expect=-
  case $expect in
    brighter) [ "$mean" -gt $((baseMean * 21 / 20)) ] || { echo "FAIL $name: green mean $mean not above $baseMean"; ok=0; } ;;
    darker) [ "$mean" -lt $((baseMean * 19 / 20)) ] || { echo "FAIL $name: green mean $mean not below $baseMean"; ok=0; } ;;
    steeper) [ "$spread" -gt $((baseSpread * 21 / 20)) ] || { echo "FAIL $name: green spread $spread not above $baseSpread"; ok=0; } ;;
    flatter) [ "$spread" -lt $((baseSpread * 19 / 20)) ] || { echo "FAIL $name: green spread $spread not below $baseSpread"; ok=0; } ;;
  esac
  if [ $ok -eq 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

baseMean=0
baseSpread=0
check "defaults" -
baseMean=$mean
baseSpread=$spread
check "--gamma 2" brighter --gamma 2
check "--gamma 0.5" darker --gamma 0.5
check "--contrast 1" steeper --contrast 1
check "--contrast -1" flatter --contrast -1
echo "kvrdecode neutral: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/bin/sh
# kvrdecode and kvrinfo with too little memory (an address-space limit set
# by prlimit): at every limit the run ends within seconds with a picture or
# the out-of-memory sentence, never calling the file damaged and never
# aborting; a larger limit never fails where a smaller one decoded (the
# verdict is monotonic in the limit, at every scale), and the sample decodes
# under 400 MB; the advice of a smaller scale comes only while one is left; a
# signal while the codec starts ends the run as a cancel; and nothing is left
# in the working folder or beside the output.  Where the limits that fail
# lie depends on the machine (its libraries, its processors), so the test
# finds them instead of naming them.  Run only in builds without sanitizers,
# whose shadow memory cannot live under such a limit.
#   kvrdecode_memory_test.sh BUILD_DIR SAMPLE
set -u
build=$1
sample=$2
command -v prlimit >/dev/null || { echo "prlimit is missing: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/user"
export KVR_REGISTRY_FILE="$work/registry.reg" TMPDIR="$work/tmp"
fail() { echo "FAIL: $*"; exit 1; }
cd "$work/user"
cp "$sample" s.kvr
"$build/regmodule" "$build/kvrcodec.so" >/dev/null || fail "regmodule"

# limited MB SECONDS ARGS...: kvrdecode under an address-space limit of MB
# megabytes, killed after SECONDS; sets status, err (its stderr) and
# ms (the run's milliseconds).
limited() {
  mb=$1
  limit=$2
  shift 2
  began=$(date +%s%N)
  err=$(timeout -s KILL "$limit" prlimit --as=$((mb * 1000000)) "$build/kvrdecode" "$@" 2>&1 >/dev/null)
  status=$?
  ms=$((($(date +%s%N) - began) / 1000000))
}
# Nothing left: no section or lock file in the working folder, no output or
# temporary file beside the input.
clean() {
  left=$(ls -A "$work/tmp")
  [ -z "$left" ] || fail "$*: left in the working folder: $left"
  [ "$(ls -A)" = "s.kvr" ] || fail "$*: left $(ls -A | tr '\n' ' ')"
}

# A picture or the sentence, never "damaged", an abort (134, or 127 from
# the loader) or a kill (137: still running after the time given).
verdict() {
  case $status in
    0) rm -f o.tif ;;
    1) echo "$err" | grep -q "kvrdecode: out of memory while .*(0x8007000E)" || fail "$*: $err" ;;
    *) fail "$*: exit $status: $err" ;;
  esac
  clean "$*"
}

# From too little to plenty, at every scale: once a limit decodes, every
# larger one does.  The limits where the codec's start failed and where the
# decode failed after the start are kept for the checks below.
startFailed=""
decodeFailed=""
for scale in 1 2 8; do
  decoded=""
  for mb in 30 50 60 70 80 90 100 120 140 160 200 250 300 400 550 700 1000 1400 2000; do
    limited "$mb" 30 s.kvr o.tif --scale "$scale"
    verdict "--scale $scale at $mb MB"
    if [ "$status" = 0 ]; then
      decoded=$mb
    else
      [ -z "$decoded" ] || fail "--scale $scale: decodes at $decoded MB but not at $mb MB: $err"
      if echo "$err" | grep -q "while starting the codec"; then
        [ "$ms" -ge 1000 ] && startFailed="$mb"
      elif [ "$scale" = 2 ]; then
        decodeFailed="$mb"
      fi
    fi
    [ "$mb" = 400 ] && [ "$status" != 0 ] && fail "--scale $scale: no picture under 400 MB: $err"
  done
done

# The advice names the next smaller scale, and none after the smallest:
# checked where a decode at --scale 2 failed after the start (a limit
# between the failed start and the first picture, found by halving).
if [ -z "$decodeFailed" ]; then
  low=30
  high=2000
  for mb in 30 50 60 70 80 90 100 120 140 160 200; do
    limited "$mb" 30 s.kvr o.tif --scale 2
    rm -f o.tif
    if [ "$status" = 0 ]; then high=$mb; break; fi
    low=$mb
  done
  while [ -z "$decodeFailed" ] && [ $((high - low)) -gt 1 ]; do
    mb=$(((low + high) / 2))
    limited "$mb" 30 s.kvr o.tif --scale 2
    verdict "--scale 2 at $mb MB"
    if [ "$status" = 0 ]; then high=$mb
    elif echo "$err" | grep -q "while starting the codec"; then low=$mb
    else decodeFailed=$mb
    fi
  done
fi
if [ -n "$decodeFailed" ]; then
  limited "$decodeFailed" 30 s.kvr o.tif --scale 2
  echo "$err" | grep -q "out of memory while decoding s.kvr: close other programs or try --scale 4 (" ||
    fail "--scale 2 at $decodeFailed MB: $err"
  limited "$decodeFailed" 30 s.kvr o.tif --scale 8
  [ "$status" = 0 ] ||
    echo "$err" | grep -q "out of memory while .* s.kvr: close other programs\( or allow kvrdecode more memory\)\? (" ||
    fail "--scale 8 at $decodeFailed MB: $err"
  rm -f o.tif
  clean "--scale"
else
  echo "no limit fails a decode at --scale 2 after the codec's start: the advice is not checked"
fi

# A signal while the codec starts (its engine waits for memory for about two
# seconds at a limit where the start fails slowly) ends the run as a cancel
# once the start is over, and the codec's working files go with it.
if [ -n "$startFailed" ]; then
  for signal in TERM INT; do
    prlimit --as=$((startFailed * 1000000)) "$build/kvrdecode" s.kvr o.tif 2>"$work/err" >/dev/null &
    pid=$!
    sleep 0.3
    kill -s "$signal" "$pid"
    waited=0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 100 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -s KILL "$pid"
      wait "$pid"
      fail "SIG$signal: still running 10 s after the signal"
    fi
    wait "$pid"
    status=$?
    [ "$status" = 130 ] || fail "SIG$signal at $startFailed MB: exit $status: $(cat "$work/err")"
    grep -q "cancelled; nothing was written" "$work/err" || fail "SIG$signal: $(cat "$work/err")"
    clean "SIG$signal"
  done
else
  echo "no limit makes the codec's start wait: the signal during the start is not checked"
fi

# kvrinfo under the same limits: its verdict or "out of memory" (exit 5),
# never "not a Korvel raw file" or "damaged", and monotonic too.
whole=""
for mb in 30 60 100 140 200 300 400 800; do
  err=$(timeout -s KILL 30 prlimit --as=$((mb * 1000000)) "$build/kvrinfo" s.kvr 2>&1 >/dev/null)
  status=$?
  case $status in
    0) whole=$mb ;;
    5)
      echo "$err" | grep -q "kvrinfo: s.kvr: out of memory: " || fail "kvrinfo at $mb MB: $err"
      [ -z "$whole" ] || fail "kvrinfo: whole at $whole MB but out of memory at $mb MB: $err" ;;
    *) fail "kvrinfo at $mb MB: exit $status: $err" ;;
  esac
  clean "kvrinfo at $mb MB"
done
[ -n "$whole" ] || fail "kvrinfo: no verdict under 800 MB"
echo "kvrdecode memory: 1 passed, 0 failed"

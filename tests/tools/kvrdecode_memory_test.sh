#!/bin/sh
# kvrdecode and kvrinfo with too little memory (an address-space limit set
# by prlimit):
# the codec's start-up and the decode end within seconds with the
# out-of-memory sentence, never calling the file damaged and never aborting;
# the advice of a smaller scale comes only while one is left; a signal while
# the codec starts ends the run as a cancel; and nothing is left in the
# working folder or beside the output.  Run only in builds without
# sanitizers, whose shadow memory cannot live under such a limit.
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

# limited KB SECONDS ARGS...: kvrdecode under an address-space limit of KB
# kilobytes, killed after SECONDS; sets status and err (its stderr).
limited() {
  kb=$1
  seconds=$2
  shift 2
  err=$(timeout -s KILL "$seconds" prlimit --as=$((kb * 1024)) "$build/kvrdecode" "$@" 2>&1 >/dev/null)
  status=$?
}
# Nothing left: no section or lock file in the working folder, no output or
# temporary file beside the input.
clean() {
  left=$(ls -A "$work/tmp")
  [ -z "$left" ] || fail "$*: left in the working folder: $left"
  [ "$(ls -A)" = "s.kvr" ] || fail "$*: left $(ls -A | tr '\n' ' ')"
}

# 200 MB: the out-of-memory sentence within 10 seconds.
limited 200000 10 s.kvr o.tif
[ "$status" = 1 ] || fail "200 MB: exit $status (137: still running after 10 s): $err"
echo "$err" | grep -q "kvrdecode: out of memory while .*(0x8007000E)" || fail "200 MB: $err"
clean "200 MB"

# From too little to enough: a picture or the sentence, never "damaged", an
# abort (134, or 127 from the loader) or a kill.
for kb in 150000 250000 400000 700000 1000000 1200000 1600000; do
  limited "$kb" 30 s.kvr o.tif
  case $status in
    0) rm o.tif ;;
    1) echo "$err" | grep -q "out of memory" || fail "$kb KB: $err" ;;
    *) fail "$kb KB: exit $status: $err" ;;
  esac
  clean "$kb KB"
done

# The advice names the next smaller scale, and none after the smallest.
limited 600000 10 s.kvr o.tif --scale 2
echo "$err" | grep -q "out of memory while decoding s.kvr: close other programs or try --scale 4 (" ||
  fail "--scale 2: $err"
limited 600000 10 s.kvr o.tif --scale 8
echo "$err" | grep -q "out of memory while decoding s.kvr: close other programs (" || fail "--scale 8: $err"
clean "--scale"

# A signal while the codec starts (its engine waits for memory for about two
# seconds here) ends the run as a cancel once the start is over, and the
# codec's working files go with it.
for signal in TERM INT; do
  prlimit --as=$((200000 * 1024)) "$build/kvrdecode" s.kvr o.tif 2>"$work/err" >/dev/null &
  pid=$!
  sleep 1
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
  [ "$status" = 130 ] || fail "SIG$signal: exit $status: $(cat "$work/err")"
  grep -q "cancelled; nothing was written" "$work/err" || fail "SIG$signal: $(cat "$work/err")"
  clean "SIG$signal"
done
# kvrinfo under the same limits: its verdict or "out of memory" (exit 5),
# never "not a Korvel raw file" or "damaged".
for kb in 150000 400000 800000; do
  err=$(timeout -s KILL 30 prlimit --as=$((kb * 1024)) "$build/kvrinfo" s.kvr 2>&1 >/dev/null)
  status=$?
  case $status in
    0) ;;
    5) echo "$err" | grep -q "kvrinfo: s.kvr: out of memory: " || fail "kvrinfo at $kb KB: $err" ;;
    *) fail "kvrinfo at $kb KB: exit $status: $err" ;;
  esac
  clean "kvrinfo at $kb KB"
done
echo "kvrdecode memory: 1 passed, 0 failed"

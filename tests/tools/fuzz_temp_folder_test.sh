#!/bin/sh
# The codec's fuzz target keeps the engine's working files in a folder of
# its own under $TMPDIR and removes it at exit: a replay of its seeds leaves
# nothing in $TMPDIR and makes no folder of its process in /tmp.
#   fuzz_temp_folder_test.sh FUZZREPLAY CORPUS
set -u
replay=$1
corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

TMPDIR="$work" "$replay" kvr_decoder "$corpus" &
pid=$!
wait "$pid" || fail "the replay failed"
[ -e "/tmp/kvr_decoder_fuzz_$pid" ] && fail "the replay left /tmp/kvr_decoder_fuzz_$pid"
left=$(ls -A "$work")
[ -z "$left" ] || fail "the replay left in TMPDIR: $left"
echo "PASS: nothing left behind"

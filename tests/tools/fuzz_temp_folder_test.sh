#!/bin/sh
# A fuzz target that keeps working files keeps them in a folder of its own
# under $TMPDIR and removes it at exit: with RAV_FUZZ_KEEP_TEMP=1 the replay
# of its seeds leaves exactly that folder in $TMPDIR, without it nothing.
#   fuzz_temp_folder_test.sh FUZZREPLAY CORPUS_ROOT TARGET...
set -u
replay=$1
corpus=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for target in "$@"; do
  RAV_FUZZ_KEEP_TEMP=1 TMPDIR="$work" "$replay" "$target" "$corpus/$target" > /dev/null 2>&1 ||
    fail "the replay of $target failed"
  kept=$(ls -A "$work")
  [ "$(echo "$kept" | wc -w)" -eq 1 ] && [ -d "$work/$kept" ] ||
    fail "$target made no folder of its own in TMPDIR (found: $kept)"
  rm -rf "${work:?}"/*
  TMPDIR="$work" "$replay" "$target" "$corpus/$target" > /dev/null 2>&1 || fail "the replay of $target failed"
  left=$(ls -A "$work")
  [ -z "$left" ] || fail "$target left in TMPDIR: $left"
  echo "ok   $target"
done
echo "PASS: nothing left behind"

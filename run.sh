#!/bin/sh
# The main job: sets up what is missing, builds, prints what the engine
# reads of a ".kvr" file, registers the codec library (again: registering is
# idempotent) and decodes the file through it into ./<name>.tif, a 16-bit
# RGB TIFF, in the folder run.sh was called from.
#   ./run.sh [FILE] [kvrdecode options]     (FILE: samples/sample.kvr)
set -e
caller=$(pwd)
cd "$(dirname "$0")"
root=$(pwd)
file="$root/samples/sample.kvr"
case "${1:-}" in
  ""|-*) ;;
  /*) file=$1; shift ;;
  *) file="$caller/$1"; shift ;;
esac
./scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j4 --target kvrinfo kvrcodec kvrdecode regmodule
# kvrinfo gives the decoder's verdict: 4 is damage the development does not
# need (a cut thumbnail or preview), reported and decoded all the same; any
# other failure means the decoder cannot read the file.
status=0
./build/kvrinfo "$file" || status=$?
case $status in
  0|4) ;;
  *) exit "$status" ;;
esac
./build/regmodule build/kvrcodec.so
cd "$caller"
exec "$root/build/kvrdecode" "$file" "$@"

#!/bin/sh
# The main job: sets up what is missing, builds, prints what the engine
# reads of a ".kvr" file, registers the codec library (again: registering is
# idempotent) and decodes the file through it into ./<name>.tif, a 16-bit
# RGB TIFF, in the folder run.sh was called from.
#   ./run.sh [FILE] [OUT.tif] [kvrdecode options]     (FILE: samples/sample.kvr)
# The file may stand anywhere among the options: the first argument that is
# neither an option nor an option's value is the file, a second one the
# output.  kvrdecode never writes onto the file, replaces an existing output
# only when it is a TIFF picture, and leaves nothing behind when it fails.
set -e
caller=$(pwd)
cd "$(dirname "$0")"
root=$(pwd)

usage() {
  echo "usage: ./run.sh [FILE.kvr] [OUT.tif] [kvrdecode options]   (FILE: samples/sample.kvr)"
}

# Splits the arguments into the file and what goes on to kvrdecode, in
# their order (set -- rebuilds the list with the file taken out).
file=""
count=$#
while [ "$count" -gt 0 ]; do
  arg=$1
  shift
  count=$((count - 1))
  case "$arg" in
    --help|-h)
      usage
      if [ -x build/kvrdecode ]; then build/kvrdecode --help; else echo "(the options are listed once built: build/kvrdecode --help)"; fi
      exit 0 ;;
    --ev|--wb|--tint|--gamma|--contrast|--saturation|--sharpness|--nr|--rotate|--set|--scale)
      set -- "$@" "$arg"
      # The value, unless the option ends the line (kvrdecode says so).
      if [ "$count" -gt 0 ]; then
        set -- "$@" "$1"
        shift
        count=$((count - 1))
      fi ;;
    -?*) set -- "$@" "$arg" ;;
    *)
      # The file is read from the source folder too, so it is made absolute;
      # anything else is used from the caller's folder, as given.
      # An empty name names no file (kvrdecode says so of an empty output).
      if [ -n "$file" ]; then set -- "$@" "$arg"
      elif [ -z "$arg" ]; then
        echo "run.sh: the file's name is empty: give the raw file's name" >&2
        exit 2
      else case "$arg" in /*) file=$arg ;; *) file="$caller/$arg" ;; esac
      fi ;;
  esac
done
[ -n "$file" ] || file="$root/samples/sample.kvr"
if [ ! -f "$file" ] || [ ! -r "$file" ]; then
  echo "run.sh: cannot read $file" >&2
  exit 1
fi

./scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j4 --target kvrinfo kvrcodec kvrdecode regmodule
# The options and the files are checked before the structure dump, so that
# a bad option or an output in the way is said at once (exit 2 or 1).
(cd "$caller" && exec "$root/build/kvrdecode" "$file" "$@" --check) || exit $?
# kvrinfo gives the decoder's verdict: 4 is damage the development does not
# need (a cut thumbnail or preview), reported and decoded all the same; 5 is
# too little memory to check the file, and 6 a decoder that cannot run here
# (its working folder, $TMPDIR or /tmp, missing, not writable or full, or a
# thread refused), each said as such; any other failure means the decoder
# cannot read the file.
status=0
./build/kvrinfo "$file" || status=$?
case $status in
  0|4) ;;
  *) exit "$status" ;;
esac
./build/regmodule build/kvrcodec.so
cd "$caller"
exec "$root/build/kvrdecode" "$file" "$@"

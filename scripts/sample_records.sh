#!/usr/bin/env bash
# Sample regression records, kept beside each bundled sample and compared on
# every test run:
#   samples/NAME.kvrinfo.txt   what kvrinfo prints of the file;
#   samples/NAME.decoded.txt   what the codec decodes of it (kvrdecode --record:
#                              size, pixel format, per-channel statistics and
#                              a hash of the per-row hashes of the 48-bit frame),
#                              checked three times: with the processor's widest
#                              kernels, with the SSE2 ones (RAV_SIMD=sse2) and
#                              with every vector kernel off (RAV_SIMD=none),
#                              whatever the caller's setting; every path must
#                              give it.
#
#   scripts/sample_records.sh check  [BUILD_DIR] [info|decoded|all]   compare (ctest runs this)
#   scripts/sample_records.sh update [BUILD_DIR] [info|decoded|all]   rewrite the records
#
# BUILD_DIR (default build/) holds kvrinfo, and for the decoded records
# kvrdecode, regmodule and kvrcodec.so; the codec is registered in a registry
# file of its own for the run.  Update only on purpose, after reading the
# difference that check prints: the record is the reviewed answer.
set -euo pipefail
mode=${1:-check}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${2:-$root/build}")
which=${3:-all}
cd "$root"   # records name the sample by its path from the source root

case $mode in check|update) ;; *) echo "usage: $0 check|update [BUILD_DIR] [info|decoded|all]" >&2; exit 2 ;; esac
case $which in info|decoded|all) ;; *) echo "usage: $0 check|update [BUILD_DIR] [info|decoded|all]" >&2; exit 2 ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$which" != info ]; then
  export KVR_REGISTRY_FILE="$work/registry.reg" TMPDIR="$work"
  "$build/regmodule" "$build/kvrcodec.so" >/dev/null || { echo "sample records: cannot register the codec" >&2; exit 1; }
fi

status=0
compared=0
# compare_or_write RECORD ACTUAL
compare_or_write() {
  local record=$1 actual=$2
  compared=$((compared + 1))
  if [ "$mode" = update ]; then
    printf '%s\n' "$actual" > "$record"
    echo "wrote $record"
  elif [ ! -f "$record" ]; then
    echo "sample records: $record missing (run scripts/sample_records.sh update)" >&2
    status=1
  elif ! diff -u "$record" <(printf '%s\n' "$actual"); then
    echo "sample records: $record differs" >&2
    status=1
  fi
}

shopt -s nullglob
samples=(samples/*.kvr)
if [ ${#samples[@]} -eq 0 ]; then
  echo "sample records: no samples in samples/" >&2
  exit 1
fi
for sample in "${samples[@]}"; do
  if [ "$which" != decoded ]; then
    if actual=$("$build/kvrinfo" "$sample" 2>&1); then
      compare_or_write "${sample%.kvr}.kvrinfo.txt" "$actual"
    else
      echo "sample records: kvrinfo failed on $sample" >&2
      status=1
    fi
  fi
  if [ "$which" != info ]; then
    record=${sample%.kvr}.decoded.txt
    for simd in default sse2 none; do
      # update writes the record from the default path; the plain path is
      # then compared against it.
      if [ "$mode" = update ] && [ $simd != default ]; then
        saved_mode=$mode; mode=check
      fi
      if actual=$(if [ $simd = default ]; then unset RAV_SIMD; else export RAV_SIMD=$simd; fi
                  "$build/kvrdecode" "$sample" --record 2>&1); then
        compare_or_write "$record" "$actual"
      else
        echo "sample records: kvrdecode failed on $sample: $actual" >&2
        status=1
      fi
      if [ -n "${saved_mode:-}" ]; then mode=$saved_mode; saved_mode=; fi
    done
  fi
done
[ $status -eq 0 ] && [ "$mode" = check ] && echo "sample records: $compared record(s) match"
exit $status

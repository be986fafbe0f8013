#!/usr/bin/env bash
# Sample regression records: what kvrinfo prints for each bundled sample,
# kept beside it as samples/NAME.kvrinfo.txt and compared on every test run.
#
#   scripts/sample_records.sh check  [KVRINFO]   compare (ctest runs this)
#   scripts/sample_records.sh update [KVRINFO]   rewrite the records
#
# KVRINFO defaults to build/kvrinfo.  Update only on purpose, after reading the
# difference that check prints: the record is the reviewed answer.
set -euo pipefail
mode=${1:-check}
root=$(cd "$(dirname "$0")/.." && pwd)
kvrinfo=$(realpath "${2:-$root/build/kvrinfo}")
cd "$root"   # records name the sample by its path from the source root

status=0
shopt -s nullglob
samples=(samples/*.kvr)
if [ ${#samples[@]} -eq 0 ]; then
  echo "sample records: no samples in samples/" >&2
  exit 1
fi
for sample in "${samples[@]}"; do
  record=${sample%.kvr}.kvrinfo.txt
  actual=$("$kvrinfo" "$sample" 2>&1) || { echo "sample records: kvrinfo failed on $sample" >&2; status=1; continue; }
  case $mode in
    update)
      printf '%s\n' "$actual" > "$record"
      echo "wrote $record"
      ;;
    check)
      if [ ! -f "$record" ]; then
        echo "sample records: $record missing (run scripts/sample_records.sh update)" >&2
        status=1
      elif ! diff -u "$record" <(printf '%s\n' "$actual"); then
        echo "sample records: $sample differs from $record" >&2
        status=1
      fi
      ;;
    *)
      echo "usage: $0 check|update [kvrinfo]" >&2
      exit 2
      ;;
  esac
done
[ $status -eq 0 ] && [ "$mode" = check ] && echo "sample records: ${#samples[@]} sample(s) match"
exit $status

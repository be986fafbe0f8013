#!/usr/bin/env bash
# What a cold CI run costs: clones the repository fresh at REF (default the
# current HEAD), runs .ci/run's steps one at a time with ccache off on two
# cores, and prints the CPU seconds (user + system, the figure that does not
# depend on what else the machine runs) and wall seconds of each step.
#
#   scripts/ci_time.sh [REF [STEP...]]   e.g. scripts/ci_time.sh main
#                                        scripts/ci_time.sh HEAD setup gcc-build
#   CI_TIME_CPUS=2,3     the cores to run on (default 0,1)
#   CI_TIME_DIR=/path    where to work (default a new folder under /tmp):
#                        the clone goes to src/, the step logs to logs/; the
#                        clone is removed after a passing run unless
#                        CI_TIME_KEEP=1
#
# A build step that fails stops the run; a test step that fails is marked in
# the table and the run goes on (the later steps need only the builds).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
ref=${1:-HEAD}
shift || true
steps=("$@")
if [ ${#steps[@]} -eq 0 ]; then
  steps=(setup gcc-build standalone gcc-test clang-build asan-test simd-off tsan)
fi
cpus=${CI_TIME_CPUS:-0,1}
sha=$(git -C "$src" rev-parse --verify "$ref^{commit}")
dir=${CI_TIME_DIR:-$(mktemp -d /tmp/ci_time.XXXXXX)}
logs=$dir/logs
mkdir -p "$logs"

git clone -q "$(git -C "$src" rev-parse --path-format=absolute --git-common-dir)" "$dir/src"
git -C "$dir/src" checkout -q --detach "$sha"

# Cold: ccache is off and runs the compiler itself, not through a command
# that its configuration may put around every compile (prefix_command; a
# wrapper that waits for a slot would be timed with the compile).
export CCACHE_DISABLE=1 CCACHE_PREFIX=
TIMEFORMAT='%R %U %S'
start_load=$(cut -d' ' -f1-3 /proc/loadavg)
rows=()
total_cpu=0 total_wall=0 failed=""
for s in "${steps[@]}"; do
  log=$logs/$s.log
  status=0
  { time taskset -c "$cpus" "$dir/src/.ci/run" "$s" >"$log" 2>&1 || status=$?; } 2>"$logs/$s.time"
  read -r wall user sys <"$logs/$s.time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", u + s }')
  tests=$(grep -o 'tests failed out of [0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  mark=""
  if [ "$status" -ne 0 ]; then
    mark=" FAILED"
    failed="$failed $s"
  fi
  rows+=("$(printf '%-12s %8.0f %8.0f %8s %8.0f %7s%s' "$s" "$user" "$sys" "$cpu" "$wall" "${tests:--}" "$mark")")
  total_cpu=$((total_cpu + cpu))
  total_wall=$(awk -v a="$total_wall" -v b="$wall" 'BEGIN { printf "%.0f", a + b }')
  if [ "$status" -ne 0 ] && [ "${s%-build}" != "$s" ]; then
    break
  fi
done

echo "commit $sha, cores $cpus, ccache off, load average $start_load at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
printf '%-12s %8s %8s %8s %8s %7s\n' step user_s sys_s cpu_s wall_s tests
printf '%s\n' "${rows[@]}"
printf '%-12s %8s %8s %8s %8s\n' total "" "" "$total_cpu" "$total_wall"
echo "logs: $logs"
if [ -n "$failed" ]; then
  for s in $failed; do
    echo "step $s failed: see $logs/$s.log" >&2
  done
  echo "(clone kept in $dir/src)" >&2
  exit 1
fi
if [ "${CI_TIME_KEEP:-0}" != 1 ]; then
  rm -rf "$dir/src"
fi

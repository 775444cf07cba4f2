#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`) and fuzzes each for a bounded time, starting from a
# scratch copy of its corpus so the repository is left as it is. Fails if any target finds a crash,
# a leak, a timeout or a broken invariant; the input that did it is kept under
# build/fuzz/findings/<target>/.
#   fuzz/run.sh [SECONDS_PER_TARGET [TARGET...]]    (default: 60 seconds, every target)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings=build/fuzz/findings
failed=()
for t in "${targets[@]}"; do
  bin=build/fuzz/fuzz/$t
  if [ ! -x "$bin" ]; then
    echo "fuzz: no target $t" >&2
    failed+=("$t")
    continue
  fi
  mkdir -p "$scratch/$t/corpus" "$findings/$t"
  cp fuzz/corpus/"$t"/* "$scratch/$t/corpus/"
  log=$scratch/$t/log
  # -timeout catches a hang on one input; -rss_limit_mb a runaway allocation.
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$t/" "$scratch/$t/corpus" >"$log" 2>&1; then
    status=ok
  else
    status=FAILED
    failed+=("$t")
    tail -n 60 "$log"
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz: $t: ${execs:-?} executions in ${seconds} s: $status"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs under $findings/)" >&2
  exit 1
fi

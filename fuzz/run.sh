#!/usr/bin/env bash
# Runs every fuzz target (or those named) for SECONDS each, at most JOBS at once (2 by
# default), niced. Corpora grow under BUILD/corpus/<target> from the committed seeds;
# findings land minimised in BUILD/findings/<target>. Prints one line per target (the
# findings column counts this run's new ones).
#   fuzz/run.sh BUILD SECONDS [TARGET...]
# FUZZ_RUNS caps the executions per target (default: no cap); FUZZ_JOBS the parallelism.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$1
SECONDS_EACH=$2
shift 2
JOBS=${FUZZ_JOBS:-2}
RUNS=${FUZZ_RUNS:--1}
targets=("$@")
if ((${#targets[@]} == 0)); then
  for exe in "$BUILD"/bin/fuzz_*; do targets+=("${exe##*/fuzz_}"); done
fi

run_one() {
  local t=$1 exe=$BUILD/bin/fuzz_$1 corpus=$BUILD/corpus/$1 found=$BUILD/findings/$1
  local log=$BUILD/logs/$1.log dict=() seeds=()
  mkdir -p "$corpus" "$found" "$BUILD/logs"
  [[ -f $ROOT/fuzz/dict/$t.dict ]] && dict=(-dict="$ROOT/fuzz/dict/$t.dict")
  [[ -d $ROOT/fuzz/corpus/$t ]] && seeds+=("$ROOT/fuzz/corpus/$t")
  [[ -d $ROOT/fuzz/findings/$t ]] && seeds+=("$ROOT/fuzz/findings/$t")
  local before
  before=$(find "$found" -type f ! -name 'minimised-*' | wc -l)
  nice -n 10 /usr/bin/time -f '%U %S' -o "$BUILD/logs/$t.time" "$exe" "$corpus" "${seeds[@]}" "${dict[@]}" -max_total_time="$SECONDS_EACH" \
    -runs="$RUNS" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -artifact_prefix="$found/" -print_final_stats=1 -close_fd_mask=1 >"$log" 2>&1
  # Each new finding minimised beside the original (minimised-<name>).
  local f
  for f in "$found"/*; do
    [[ -f $f && ${f##*/} != minimised-* && ! -f $found/minimised-${f##*/} ]] || continue
    nice -n 10 "$exe" -minimize_crash=1 -runs=20000 -timeout=10 -rss_limit_mb=2048 \
      -exact_artifact_path="$found/minimised-${f##*/}" "$f" >>"$BUILD/logs/$t.minimise.log" 2>&1
    [[ -f $found/minimised-${f##*/} ]] || cp "$f" "$found/minimised-${f##*/}"
  done
  local execs rate cpu cpurate cov corp after
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  # The machine is shared: executions per second of CPU time say more than per second
  # of wall time.
  cpu=$(tail -1 "$BUILD/logs/$t.time" | awk '{print $1 + $2}')
  cpurate=$(awk -v e="${execs:-0}" -v c="${cpu:-0}" 'BEGIN { if (c > 0) printf "%d", e / c; else print "?" }')
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | awk '{print $2}')
  corp=$(find "$corpus" -type f | wc -l)
  after=$(find "$found" -type f ! -name 'minimised-*' | wc -l)
  printf '%-18s %10s execs %6s exec/s %7s exec/cpu-s %6s edges %6s corpus %3s findings\n' \
    "$t" "${execs:-?}" "${rate:-?}" "$cpurate" "${cov:-?}" "$corp" "$((after - before))"
}

# Symbolised stacks in the logs.
for sym in /usr/lib/llvm-16/bin/llvm-symbolizer "$(command -v llvm-symbolizer)"; do
  [[ -z ${ASAN_SYMBOLIZER_PATH:-} && -x $sym ]] && export ASAN_SYMBOLIZER_PATH=$sym
done
export -f run_one
export BUILD SECONDS_EACH RUNS ROOT
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {}

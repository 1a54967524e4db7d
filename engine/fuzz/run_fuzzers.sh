#!/usr/bin/env bash
# Runs every fuzz target of a VAM_FUZZ build for a while:
#   run_fuzzers.sh BUILD_DIR SECONDS
# Each target runs SECONDS seconds on its corpus BUILD_DIR/fuzz-work/corpus/TARGET (kept between
# runs, so longer runs build on earlier ones) plus seeds written afresh by fuzz_seeds. A crash
# leaves its input in BUILD_DIR/fuzz-work/artifacts/TARGET/; the script then runs the remaining
# targets and exits 1.
set -uo pipefail

if [[ $# -ne 2 || ! "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
seconds="$2"
work="$build/fuzz-work"

rm -rf "$work/seeds"
if [[ ! -x "$build/engine/fuzz/fuzz_seeds" ]]; then
  echo "run_fuzzers.sh: no fuzz build in $build; configure with -DVAM_FUZZ=ON and build" >&2
  exit 1
fi
"$build/engine/fuzz/fuzz_seeds" "$work/seeds" || exit 1

# Inputs of a target kept small enough for many runs a second; a database of a few dozen lines
# already reaches every path of the loader.
declare -A max_len=([decode_line]=1024 [load_database]=16384)

status=0
for name in decode_line load_database; do
  target="$build/engine/fuzz/fuzz_$name"
  if [[ ! -x "$target" ]]; then
    echo "run_fuzzers.sh: $target not found; configure with -DVAM_FUZZ=ON and build" >&2
    exit 1
  fi
  mkdir -p "$work/corpus/$name" "$work/artifacts/$name"
  echo "== fuzz_$name for ${seconds}s"
  "$target" "$work/corpus/$name" "$work/seeds/$name" \
    -max_total_time="$seconds" -max_len="${max_len[$name]}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/$name/" -print_final_stats=1 \
    >"$work/fuzz_$name.log" 2>&1
  rc=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done )' "$work/fuzz_$name.log" || true
  if [[ $rc -ne 0 ]]; then
    echo "fuzz_$name FAILED (exit $rc); log: $work/fuzz_$name.log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz_|.*runtime error)' "$work/fuzz_$name.log" | head -n 20
    ls "$work/artifacts/$name"
    status=1
  else
    echo "fuzz_$name: no crash"
  fi
done
exit $status

#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time from its committed seed corpus.
#   fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=${2:-60}
# The fuzz build lets UndefinedBehaviorSanitizer recover; a finding must still end the run.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

for target in "$build"/fuzz/*/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="$here/corpus/$name"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  echo "== fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 "$work" "$seeds"
  rm -rf "$work"
  trap - EXIT
done

#!/usr/bin/env bash
# Installs what is missing, builds the project and runs the demonstrations in scripts/demo/ in order:
# each drives a worker through its standard streams and shows the frames it answers with.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"
"$root/scripts/build.sh" release

shopt -s nullglob
demos=("$root"/scripts/demo/*.sh)
if [ ${#demos[@]} -eq 0 ]; then
  echo "== no worker demonstrations yet; JSON benchmark instead"
  "$root/build/release/bench/json/bench_json" --benchmark_min_time=0.2
fi
for demo in "${demos[@]}"; do
  echo "== $(basename "$demo" .sh)"
  "$demo" "$root/build/release"
done

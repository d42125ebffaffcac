#!/usr/bin/env bash
# Installs what is missing, builds the project and runs the demonstrations in scripts/demo/ in order:
# each drives a worker through its standard streams and shows the frames it answers with.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"
"$root/scripts/build.sh" release

for demo in "$root"/scripts/demo/*.sh; do
  echo "== $(basename "$demo" .sh)"
  "$demo" "$root/build/release"
done

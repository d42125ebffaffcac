#!/usr/bin/env bash
# Formats the C++ sources with .clang-format: every tracked .cpp and .h file under the given folders (default:
# the whole tree). With --check, changes nothing and fails when a file would change.
#   scripts/format.sh [--check] [FOLDER...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=(-i)
if [ "${1:-}" = "--check" ]; then
  mode=(--dry-run --Werror)
  shift
fi
git ls-files -- "${@:-.}" | grep -E '\.(cpp|h)$' | xargs -r clang-format-14 "${mode[@]}"

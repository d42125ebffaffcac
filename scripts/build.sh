#!/usr/bin/env bash
# Configures and builds one flavour of the project under build/.
#   scripts/build.sh [release|asan|tsan|fuzz] [cmake --build arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true
jobs=${HALVORA_JOBS:-$(nproc)}

# Every flavour treats warnings as errors; release is the optimised build that packagers make.
common=(-DHALVORA_WARNINGS_AS_ERRORS=ON)
case "$flavour" in
  release) options=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    options=(-DHALVORA_SANITIZE=address -DHALVORA_BENCH=OFF) ;;
  tsan)    options=(-DHALVORA_SANITIZE=thread -DHALVORA_BENCH=OFF) ;;
  fuzz)    options=(-DHALVORA_FUZZ=ON -DHALVORA_BENCH=OFF -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  *) echo "unknown build flavour: $flavour" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$root/build/$flavour" "${common[@]}" "${options[@]}" >/dev/null
cmake --build "$root/build/$flavour" -j "$jobs" "$@"

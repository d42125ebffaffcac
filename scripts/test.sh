#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three ways:
# the Release build that packagers make, AddressSanitizer with UndefinedBehaviorSanitizer, and
# ThreadSanitizer for the tests labelled "concurrency". Every build treats warnings as errors. Ends with
# a short libFuzzer run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${HALVORA_JOBS:-$(nproc)}
fuzz_seconds=${HALVORA_FUZZ_SECONDS:-60}

"$root/scripts/setup.sh"

run_ctest() {
  local flavour=$1; shift
  echo "== tests: $flavour"
  ctest --test-dir "$root/build/$flavour" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

"$root/scripts/build.sh" release
run_ctest release

"$root/scripts/build.sh" asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest asan

"$root/scripts/build.sh" tsan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan -L concurrency

if command -v clang++-14 >/dev/null; then
  "$root/scripts/build.sh" fuzz
  "$root/fuzz/run.sh" "$root/build/fuzz" "$fuzz_seconds"
fi

#!/usr/bin/env bash
# Standard engine figures: the mid-size M2M100-style benchmark model, beam 5, batches of 1 and 8 sentences,
# INT8 and FLOAT32. Writes the model under build/bench-models/ first if it is missing.
#   bench/engine/run.sh [build directory, default build/release] [model: bench (default) | en-es]
# "en-es" measures the committed English->Spanish model on 64 held-out sentences instead.
# BENCH_ROUNDS repeats the batches; BENCH_THREADS sets intra-op threads (0: automatic). On a busy machine,
# compare cpu_seconds_per_batch with BENCH_THREADS=1: spinning OpenMP threads distort wall-clock figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
model=$root/build/bench-models/m2m100
if [ "${2:-bench}" = en-es ]; then
  model=$root/build/bench-models/m2m100-en-es
  /usr/bin/python3 "$root/engine/tools/make_en_es_bench_inputs.py" "$model"
elif [ ! -f "$model/model.bin" ]; then
  /usr/bin/python3 "$root/engine/tools/make_bench_model.py" "$model"
fi
for compute in int8 float32; do
  for batch in 1 8; do
    "$build/bench/engine/bench_engine_translate" "$model" "$compute" "$batch" "${BENCH_ROUNDS:-1}" "${BENCH_THREADS:-0}"
  done
done

#!/usr/bin/env bash
# Standard engine figures: the mid-size M2M100-style benchmark model, beam 5, batches of 1 and 8 sentences,
# INT8 and FLOAT32. Writes the model under build/bench-models/ first if it is missing.
#   bench/engine/run.sh [build directory, default build/release] [model: bench (default) | en-es]
# "en-es" measures the committed English->Spanish model on 64 held-out sentences instead.
# "m2m100-418m" measures the full-size M2M100 shape (d_model 1024, 12 + 12 layers, 16 heads, FFN 4096, vocabulary
# 128,112; random int8 weights written once under build/bench-models/): INT8, 16 sentences decoded to 64 tokens,
# beam 4 and 1, batches of 1 and 8, 1 and 2 threads. BENCH_BASELINE=<another build directory> alternates each
# figure with that build's benchmark (say, the engine before a change), on the same model in the same run.
# Against a build with an installed CTranslate2 at a forced instruction set, limit both of its parts:
# CT2_FORCE_CPU_ISA=AVX2 its own kernels and DNNL_MAX_CPU_ISA=AVX2 oneDNN's int8 products, which otherwise
# take the best set of the CPU (with HALVORA_ENGINE_CPU_ISA=avx2 for this engine).
# BENCH_ROUNDS repeats the batches; BENCH_THREADS sets intra-op threads (0: automatic).
# Busy-machine mode: BENCH_BUSY=N (N >= 1) measures INT8 with 1 and 2 threads, batch 1 and 8, first on a
# quiet machine, then each figure again while N CPU-bound competing processes run (started for that figure
# and ended by the script when it is measured, or on their own after BENCH_BUSY_SECONDS, default 600).
# It prints one line per figure: quiet or busy, threads, then the benchmark's figures.
# The int8 product kernels alone: <build>/bench/engine/bench_engine_int8_products <rows> <n> <k> (say 32 128112 1024,
# the output projection of a full-size decoder step at beam 4, batch 8), one line per instruction set.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
model=$root/build/bench-models/m2m100
if [ "${2:-bench}" = m2m100-418m ]; then
  model=$root/build/bench-models/m2m100-418m-int8
  if [ ! -f "$model/model.bin" ]; then
    /usr/bin/python3 "$root/engine/tools/make_bench_model.py" "$model" --shape m2m100-418m --quantization int8
  fi
  echo "cpu: $(lscpu | sed -n 's/^Model name: *//p'); $(grep -o -w -E 'avx2|fma|avx512f|avx512_vnni|avx_vnni|amx_int8' /proc/cpuinfo | sort -u | tr '\n' ' ')"
  for threads in 1 2; do
    for beam in 4 1; do
      for batch in 1 8; do
        for build_dir in ${BENCH_BASELINE:+"$BENCH_BASELINE"} "$build"; do
          figures=$(BENCH_BEAM=$beam BENCH_MAX_DECODING_LENGTH=64 \
            "$build_dir/bench/engine/bench_engine_translate" "$model" int8 "$batch" "${BENCH_ROUNDS:-1}" "$threads")
          echo "build=$(basename "$(dirname "$build_dir")")/$(basename "$build_dir") threads=$threads $figures"
        done
      done
    done
  done
  exit 0
elif [ "${2:-bench}" = en-es ]; then
  model=$root/build/bench-models/m2m100-en-es
  /usr/bin/python3 "$root/engine/tools/make_en_es_bench_inputs.py" "$model"
elif [ ! -f "$model/model.bin" ]; then
  /usr/bin/python3 "$root/engine/tools/make_bench_model.py" "$model"
fi
bench() {
  "$build/bench/engine/bench_engine_translate" "$model" "$@"
}

if [ "${BENCH_BUSY:-0}" -gt 0 ]; then
  competitors=()
  stop_competitors() {
    if [ ${#competitors[@]} -gt 0 ]; then
      kill "${competitors[@]}" 2>/dev/null || true
      wait "${competitors[@]}" 2>/dev/null || true
    fi
    competitors=()
  }
  trap stop_competitors EXIT
  for load in quiet busy; do
    for threads in 1 2; do
      for batch in 1 8; do
        if [ "$load" = busy ]; then
          for _ in $(seq "$BENCH_BUSY"); do
            timeout "${BENCH_BUSY_SECONDS:-600}" /bin/sh -c 'while :; do :; done' &
            competitors+=($!)
          done
        fi
        figures=$(bench int8 "$batch" "${BENCH_ROUNDS:-1}" "$threads")
        stop_competitors
        echo "load=$load threads=$threads $figures"
      done
    done
  done
  exit 0
fi

for compute in int8 float32; do
  for batch in 1 8; do
    bench "$compute" "$batch" "${BENCH_ROUNDS:-1}" "${BENCH_THREADS:-0}"
  done
done

#pragma once

#include <cstddef>
#include <cstdint>

namespace ctranslate2::engine {

// Instruction sets the vector kernels are written for.
enum class CpuIsa { generic, avx2 };

// The instruction set every kernel uses, chosen once per process: AVX2 with FMA when the CPU has both,
// else the portable code. Setting the environment variable HALVORA_ENGINE_CPU_ISA to "generic" forces the
// portable code (to test it, or to compare results); any other value keeps the automatic choice.
CpuIsa cpu_isa();

// The innermost loops, written once per instruction set. Everything above them is written once.
struct VectorKernels {
    // max(row[0..cols)), cols > 0.
    float (*row_max)(const float* row, std::size_t cols);
    // Sum of exp(row[k] - shift) in float; the exponentials are also stored in output when it is not null.
    float (*exp_sum)(const float* row, std::size_t cols, float shift, float* output);
    float (*dot)(const float* a, const float* b, std::size_t size);
    // y += alpha * x
    void (*axpy)(float alpha, const float* x, float* y, std::size_t size);
    // scores[t] = scale * query . (rows[t] + offset)[0..dim) for t < length.
    void (*scaled_dots)(const float* query, const float* const* rows, std::size_t offset, std::size_t length,
                        std::size_t dim, float scale, float* scores);
    // output[k] = RNE(fma(row[k], scale, 128)) with one rounding.
    void (*quantize_shifted)(const float* row, std::size_t cols, float scale, std::uint8_t* output);
};

// The kernels of one instruction set (the portable ones when the CPU or build cannot run it).
const VectorKernels& vector_kernels(CpuIsa isa);
// The kernels of cpu_isa(): the one dispatch point of the engine.
const VectorKernels& vector_kernels();

}  // namespace ctranslate2::engine

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HALVORA_HAS_X86_KERNELS 1
#endif

namespace ctranslate2::engine {

// Instruction sets the vector kernels are written for, from the least to the most preferred: the portable
// code, AVX2 with FMA, AVX2 with the VNNI dot products of AVX-VNNI (256 bits) or AVX-512 (512 bits), and
// AVX-512 VNNI with the AMX tile products.
enum class CpuIsa { generic, avx2, avx_vnni, avx512_vnni, avx512_amx };

// The largest tile of one int8_tile call: rows of activations by panels of 16 weight rows.
inline constexpr std::size_t kInt8TileRows = 16;
inline constexpr std::size_t kInt8TilePanels = 4;

// The names of the instruction sets: "generic", "avx2", "avx_vnni", "avx512_vnni", "avx512_amx".
const char* cpu_isa_name(CpuIsa isa);

// The most preferred instruction set allowed by a value of HALVORA_ENGINE_CPU_ISA: "generic" forces the portable
// code (to test it, or to compare results), "avx2", "avx_vnni" or "avx512_vnni" stop there (to measure what CPUs
// without the later sets get); empty allows every set. Any other value throws std::invalid_argument.
CpuIsa cpu_isa_limit(std::string_view name);
// The limit set by the environment variable HALVORA_ENGINE_CPU_ISA (none when it is unset); throws as
// cpu_isa_limit does. Model loading calls it, so that a mistyped value fails the load instead of being ignored.
CpuIsa cpu_isa_limit_from_environment();

// The instruction set every kernel uses, chosen once per process: the most preferred one the CPU runs, up to
// the limit of cpu_isa_limit_from_environment().
CpuIsa cpu_isa();

// The innermost loops, written once per instruction set. Everything above them is written once.
struct VectorKernels {
    // max(row[0..cols)), cols > 0.
    float (*row_max)(const float* row, std::size_t cols);
    // max(0, |row[k]|) over the k where row[k] is not NaN.
    float (*abs_max)(const float* row, std::size_t cols);
    // Sum of exp(row[k] - shift) in float; the exponentials are also stored in output when it is not null.
    float (*exp_sum)(const float* row, std::size_t cols, float shift, float* output);
    float (*dot)(const float* a, const float* b, std::size_t size);
    // output[0..dim) = sum over t < length of weights[t] * (rows[t] + offset)[0..dim).
    void (*weighted_rows)(const float* weights, const float* const* rows, std::size_t offset, std::size_t length,
                          std::size_t dim, float* output);
    // scores[t] = scale * query . (rows[t] + offset)[0..dim) for t < length.
    void (*scaled_dots)(const float* query, const float* const* rows, std::size_t offset, std::size_t length,
                        std::size_t dim, float scale, float* scores);
    // output[k] = RNE(fma(row[k], scale, 128)) with one rounding; its top bit flipped where int8_tile_signed, which
    // makes the byte the signed value RNE(fma(row[k], scale, 128)) - 128.
    void (*quantize_shifted)(const float* row, std::size_t cols, float scale, std::uint8_t* output);
    // Exact integer products of rows <= kInt8TileRows activation rows (row stride lda, 4 * quads bytes read per
    // row) with count <= kInt8TilePanels weight panels (int8, laid out as in packed_int8.h, panel p at
    // panels + p * panel_stride, quads a multiple of 16): tile[r * 16 * count + 16 * p + j] = sum over
    // q < quads, t < 4 of a[r * lda + 4 * q + t] * panel_p[64 * q + 4 * j + t], the activation bytes taken as
    // unsigned, or as signed where int8_tile_signed. Where int8_tile_signed, compensation (16 * count values) is the
    // panels' rows' weight_compensation for these kernels, which the kernel needs to make its products exact;
    // the other kernels leave the compensation to their caller.
    // marks (words 64-bit words per row) holds the rows' marks of int8_row_marks where that is not null.
    void (*int8_tile)(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t* marks,
                      std::size_t words, const std::int8_t* panels, std::size_t panel_stride, std::size_t count,
                      std::size_t quads, const std::int32_t* compensation, std::int32_t* tile);
    // Null, or (the AVX2 kernel, which adds the pairs of products of two quads in 16 bits, and takes rows without
    // a negative activation as the unsigned operand) marks one activation row of quads bytes (a multiple of 16) in
    // (quads / 2 + 63) / 64 + 1 words: bit p % 64 of marks[p / 64] is set where the products of quads 2p and
    // 2p + 1 could leave 16 bits that way, and the last word is not zero where the row holds a negative byte.
    void (*int8_row_marks)(const std::uint8_t* row, std::size_t quads, std::uint64_t* marks);
    // Whether int8_tile takes the activation bytes as signed values (the AVX2 kernel; exact from -127 to 127, the
    // range of quantize_shifted) instead of unsigned ones: then it adds the compensation itself, where it needs it.
    bool int8_tile_signed;
    // output[k] = fl(fl(float(sums[k] + compensation[k]) * inverse_row_scale) / column_scales[k]) for k < cols,
    // without the compensation when it is null.
    void (*dequantize)(const std::int32_t* sums, const std::int32_t* compensation, std::size_t cols,
                       float inverse_row_scale, const float* column_scales, float* output);
};

// The kernels of one instruction set; of AVX2 (or the portable ones) when the CPU or build cannot run it.
const VectorKernels& vector_kernels(CpuIsa isa);
// The kernels of cpu_isa(): the one dispatch point of the engine.
const VectorKernels& vector_kernels();

}  // namespace ctranslate2::engine

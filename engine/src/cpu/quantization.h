#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cpu_isa.h"

namespace ctranslate2::engine {

// Per-row symmetric int8 quantization of a [rows, cols] weight: scale = 127 / max|row| (1 for an all-zero
// row), q = RNE(fl(w * scale)), or truncation toward zero when round_to_nearest is false (old model files).
void quantize_weight_rows(const float* weight, std::size_t rows, std::size_t cols, bool round_to_nearest,
                          std::int8_t* quantized, float* scales);

// The values per weight row that the integer products of one kernel set need besides the weights, for the rows of
// a packed matrix (packed_int8.h), followed by zeros up to whole panels: weight_compensation_size(rows) values.
// For the kernels of unsigned (shifted) activations compensation[n] = -128 * sum_k W[n, k], which turns their
// u8 x s8 product back into the signed product; for the AVX2 kernel (int8_tile_signed) it is the sum of the
// magnitudes of the row's negative weights, which that kernel's products leave out.
std::size_t weight_compensation_size(std::size_t rows);
void weight_compensation(const std::int8_t* packed, std::size_t rows, std::size_t cols, std::int32_t* compensation,
                         const VectorKernels& kernels = vector_kernels());

// Per-row activation quantization shifted to unsigned: s = fl(127 / max|row|) (1 for a zero row) and
// u = RNE(x * s + 128) with one fused multiply-add, so u - 128 lies in [-127, 127]. The bytes are u, or u - 128
// as signed bytes where the kernels' int8_tile_signed is set (see VectorKernels::quantize_shifted).
void quantize_activations(const float* input, std::size_t rows, std::size_t cols, std::uint8_t* quantized,
                          float* scales);

}  // namespace ctranslate2::engine

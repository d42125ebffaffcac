#pragma once

#include <cstddef>
#include <cstdint>

namespace ctranslate2::engine {

// Per-row symmetric int8 quantization of a [rows, cols] weight: scale = 127 / max|row| (1 for an all-zero
// row), q = RNE(fl(w * scale)), or truncation toward zero when round_to_nearest is false (old model files).
void quantize_weight_rows(const float* weight, std::size_t rows, std::size_t cols, bool round_to_nearest,
                          std::int8_t* quantized, float* scales);

// compensation[n] = -128 * sum_k W[n, k] of a packed matrix (packed_int8.h): turns the u8 x s8 product of
// shifted activations back into the signed product.
void weight_compensation(const std::int8_t* packed, std::size_t rows, std::size_t cols, std::int32_t* compensation);

// Per-row activation quantization shifted to unsigned: s = fl(127 / max|row|) (1 for a zero row) and
// u = RNE(x * s + 128) with one fused multiply-add, so u - 128 lies in [-127, 127]. The bytes are u, or u - 128
// as signed bytes where the kernels' int8_tile_signed is set (see VectorKernels::quantize_shifted).
void quantize_activations(const float* input, std::size_t rows, std::size_t cols, std::uint8_t* quantized,
                          float* scales);

}  // namespace ctranslate2::engine

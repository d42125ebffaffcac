/*
 * Maps float rows to 8-bit integers, each row scaled by its own largest magnitude, and derives the
 * per-row terms that integer products need. Those terms are read from packed weights, so packing
 * comes first. They must come from the kernel set that runs the products, since int8_tile_signed
 * decides their meaning.
 */
#include <algorithm>
#include <cmath>

#include "cpu/cpu_isa.h"
#include "cpu/packed_int8.h"
#include "cpu/quantization.h"

namespace ctranslate2::engine {
namespace {

float row_scale(const float* row, std::size_t cols) {
    const float amax = vector_kernels().abs_max(row, cols);
    const float scale = 127.0f / amax;
    // A largest magnitude of 0.5 gives 254.
    return std::isfinite(scale) ? scale : 1.0f;  // a zero row, or one so small that 127 / amax overflows
}

}  // namespace

void quantize_weight_rows(const float* weight, std::size_t rows, std::size_t cols, bool round_to_nearest,
                          std::int8_t* quantized, float* scales) {
    for (std::size_t n = 0; n < rows; ++n) {
        const float* row = weight + n * cols;
        const float scale = row_scale(row, cols);
        scales[n] = scale;
        for (std::size_t k = 0; k < cols; ++k) {
            const float product = row[k] * scale;
            // With the default rounding mode, ties go to even: 2.5 becomes 2.
            const float rounded = round_to_nearest ? std::nearbyint(product) : std::trunc(product);
            quantized[n * cols + k] = static_cast<std::int8_t>(rounded);
        }
    }
}

std::size_t weight_compensation_size(std::size_t rows) {
    return (rows + kInt8PanelRows - 1) / kInt8PanelRows * kInt8PanelRows;
}

void weight_compensation(const std::int8_t* packed, std::size_t rows, std::size_t cols, std::int32_t* compensation,
                         const VectorKernels& kernels) {
    // The sums below write just the first rows entries, while tiles read whole panels: 17 rows
    // need 32 values.
    std::fill(compensation + rows, compensation + weight_compensation_size(rows), 0);
    if (kernels.int8_tile_signed) {
        packed_int8_negative_magnitudes(packed, rows, cols, compensation);
        return;
    }
    packed_int8_row_sums(packed, rows, cols, compensation);
    // Activation 3 is stored as 131; with weight 2, 262 - 256 restores 6.
    for (std::size_t n = 0; n < rows; ++n)
        compensation[n] *= -128;
}

void quantize_activations(const float* input, std::size_t rows, std::size_t cols, std::uint8_t* quantized,
                          float* scales) {
    const VectorKernels& kernels = vector_kernels();
    for (std::size_t r = 0; r < rows; ++r) {
        const float* row = input + r * cols;
        scales[r] = row_scale(row, cols);
        kernels.quantize_shifted(row, cols, scales[r], quantized + r * cols);
    }
}

}  // namespace ctranslate2::engine

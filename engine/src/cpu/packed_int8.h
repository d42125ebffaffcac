#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cpu/cpu_isa.h"
#include "tensor.h"

namespace ctranslate2::engine {

// An int8 matrix W[n, k] laid out for the integer product kernels, once at load time: panels of 16 rows,
// each panel a run of quads of 16 x 4 bytes (for each of the 16 rows, 4 consecutive columns), zero padded to
// whole panels and to a multiple of 16 quads (64 columns, one AMX tile row). A kernel streams one panel from
// start to end and multiplies each quad with 4 bytes of an activation row.
inline constexpr std::size_t kInt8PanelRows = 16;
std::size_t packed_int8_quads(std::size_t k);
std::size_t packed_int8_size(std::size_t n, std::size_t k);
// Packs the n rows of a row-major matrix into packed (packed_int8_size(n, k) bytes, padding included). A run of
// rows of a larger matrix that starts at a multiple of 16 packs the same way, at its first panel.
void pack_int8(const std::int8_t* weight, std::size_t n, std::size_t k, std::int8_t* packed);
// sums[j] = sum over i < k of W[j, i], for j < n.
void packed_int8_row_sums(const std::int8_t* packed, std::size_t n, std::size_t k, std::int32_t* sums);
// sums[j] = sum over i < k of max(-W[j, i], 0), for j < n.
void packed_int8_negative_magnitudes(const std::int8_t* packed, std::size_t n, std::size_t k, std::int32_t* sums);
// W[row, column] of the packed matrix.
std::int8_t packed_int8_at(const std::int8_t* packed, std::size_t k, std::size_t row, std::size_t column);

// Converts a row-major int8 matrix to the packed layout; in place (no second copy) when the sizes agree, that
// is when n is a multiple of 16 and k of 64, as then every panel covers the bytes of its 16 rows.
void pack_int8_tensor(Tensor& weight);

// The marks the AVX2 kernel needs of its activation rows (VectorKernels::int8_row_marks): words per row for depth
// k, and those of rows of a (row stride lda) in marks, words per row each; nothing for kernels that need none.
std::size_t int8_row_mark_words(std::size_t k);
void mark_int8_rows(const std::uint8_t* a, std::size_t lda, std::size_t rows, std::size_t k, std::uint64_t* marks,
                    const VectorKernels& kernels = vector_kernels());

// c[r, j] (row stride ldc) = sum over i < k of (u[r, i] - 128) * W[j, i], for r < rows and first <= j < last,
// with first a multiple of 16: the exact product of the activations u shifted by 128 in [1, 255], as
// quantize_activations stores them in a for these kernels, given the matrix's weight_compensation for the same
// kernels (weight_compensation_size(n) values). Rows of a
// have stride lda >= 4 * packed_int8_quads(k); bytes past k are read but multiplied by the zero padding.
// row_marks: the rows' marks (mark_int8_rows with the same kernels), or null to mark them here.
void packed_int8_products(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::int8_t* packed,
                          std::size_t k, std::size_t first, std::size_t last, const std::int32_t* compensation,
                          std::int32_t* c, std::size_t ldc, const VectorKernels& kernels = vector_kernels(),
                          const std::uint64_t* row_marks = nullptr);
// Called on a block of output rows [first_row, first_row + row_count) by columns [first, last) just after they
// are written, while they are in the first-level cache.
using DequantizedBlockFinish =
    std::function<void(std::size_t first_row, std::size_t row_count, std::size_t first, std::size_t last)>;

// The same products turned into floats tile by tile, while they are in the first-level cache:
// output[r, j] (row stride ldo) = fl(fl(float(c[r, j]) * fl(1 / row_scales[r])) / column_scales[j]), then
// finish (when given) on each block of them.
void packed_int8_dequantized(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::int8_t* packed,
                             std::size_t k, std::size_t first, std::size_t last, const std::int32_t* compensation,
                             const float* row_scales, const float* column_scales, float* output, std::size_t ldo,
                             const VectorKernels& kernels = vector_kernels(), const std::uint64_t* row_marks = nullptr,
                             const DequantizedBlockFinish* finish = nullptr);

}  // namespace ctranslate2::engine

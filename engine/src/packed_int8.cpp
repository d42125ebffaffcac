/*
 * Stores int8 matrices in panels of 16 rows, with each row's columns grouped in fours, and
 * multiplies unsigned 8-bit rows by them. One offset formula serves both packing and
 * single-element reads, and the product loop steps through the same layout panel by panel.
 */
#include <algorithm>
#include <stdexcept>

#include "packed_int8.h"

namespace ctranslate2::engine {
namespace {

constexpr std::size_t kPanelRows = 16;
constexpr std::size_t kQuadBytes = 4 * kPanelRows;

std::size_t panel_bytes(std::size_t k) {
    return packed_int8_quads(k) * kQuadBytes;
}

// Offset of W[row, column] in the packed layout.
std::size_t packed_offset(std::size_t k, std::size_t row, std::size_t column) {
    // With k = 10 there are 3 quads and a panel takes 192 bytes, so row 17, column 6 lies at 192 +
    // 64 + 4 + 2 = 262.
    return row / kPanelRows * panel_bytes(k) + column / 4 * kQuadBytes + row % kPanelRows * 4 + column % 4;
}

}  // namespace

std::size_t packed_int8_quads(std::size_t k) {
    return (k + 3) / 4;
}

std::size_t packed_int8_size(std::size_t n, std::size_t k) {
    return (n + kPanelRows - 1) / kPanelRows * panel_bytes(k);
}

void pack_int8(const std::int8_t* weight, std::size_t n, std::size_t k, std::int8_t* packed) {
    // Rows and columns that pad the last panel and quad must be zero so that they add nothing to
    // the sums.
    std::fill_n(packed, packed_int8_size(n, k), std::int8_t{0});
    for (std::size_t row = 0; row < n; ++row)
        for (std::size_t column = 0; column < k; ++column)
            packed[packed_offset(k, row, column)] = weight[row * k + column];
}

std::int8_t packed_int8_at(const std::int8_t* packed, std::size_t k, std::size_t row, std::size_t column) {
    return packed[packed_offset(k, row, column)];
}

Tensor packed_int8_tensor(const Tensor& weight) {
    if (weight.dtype != DataType::Int8 || weight.shape.size() != 2 || weight.layout != Layout::RowMajor)
        throw std::invalid_argument("only row-major int8 matrices can be packed");
    Tensor packed;
    packed.dtype = DataType::Int8;
    packed.shape = weight.shape;
    packed.layout = Layout::Int8Panels;
    packed.bytes.resize(packed_int8_size(weight.rows(), weight.row_size()));
    pack_int8(weight.data<std::int8_t>(), weight.rows(), weight.row_size(), packed.data<std::int8_t>());
    return packed;
}

// Columns of the result are rows of the packed matrix. first must be a multiple of 16, because the
// panel address rounds down; last may fall inside a panel. column_offsets and c are indexed by
// absolute column, not relative to first.
void packed_int8_products(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::int8_t* packed,
                          std::size_t k, std::size_t first, std::size_t last, const std::int32_t* column_offsets,
                          std::int32_t* c, std::size_t ldc, const VectorKernels& kernels) {
    const std::size_t quads = packed_int8_quads(k);
    const std::size_t stride = panel_bytes(k);
    std::int32_t tile[kInt8TileRows * kInt8TilePanels * kPanelRows];
    // Each group of panels is read from memory once and stays in cache for the following row blocks.
    for (std::size_t column = first; column < last; column += kInt8TilePanels * kPanelRows) {
        const std::size_t width = std::min(kInt8TilePanels * kPanelRows, last - column);
        const std::size_t panels = (width + kPanelRows - 1) / kPanelRows;
        const std::int8_t* weights = packed + column / kPanelRows * stride;
        for (std::size_t row = 0; row < rows; row += kInt8TileRows) {
            const std::size_t tile_rows = std::min(kInt8TileRows, rows - row);
            kernels.int8_tile(a + row * lda, lda, tile_rows, weights, stride, panels, quads, tile);
            for (std::size_t r = 0; r < tile_rows; ++r) {
                // Rows in tile are spaced by the panels actually computed, which may be fewer than
                // kInt8TilePanels in the last group.
                const std::int32_t* sums = tile + r * panels * kPanelRows;
                std::int32_t* output = c + (row + r) * ldc + column;
                // Stopping at width drops the sums of padding rows.
                for (std::size_t j = 0; j < width; ++j)
                    output[j] = sums[j] + column_offsets[column + j];
            }
        }
    }
}

}  // namespace ctranslate2::engine

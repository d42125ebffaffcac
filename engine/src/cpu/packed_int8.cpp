#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "cpu/packed_int8.h"

namespace ctranslate2::engine {
namespace {

constexpr std::size_t kPanelRows = kInt8PanelRows;
constexpr std::size_t kQuadBytes = 4 * kPanelRows;

std::size_t panel_bytes(std::size_t k) {
    return packed_int8_quads(k) * kQuadBytes;
}

// Offset of W[row, column] in the packed layout.
std::size_t packed_offset(std::size_t k, std::size_t row, std::size_t column) {
    // The terms select the panel, the quad in it, the row's 4 bytes in the quad, and the byte.
    // With k = 64 a panel has 1024 bytes, so row 17, column 6 lies at 1024 + 64 + 4 + 2 = 1094.
    return row / kPanelRows * panel_bytes(k) + column / 4 * kQuadBytes + row % kPanelRows * 4 + column % 4;
}

}  // namespace

std::size_t packed_int8_quads(std::size_t k) {
    // Rounds the columns up to a multiple of 64 before counting quads: k = 70 gives 2 * 16 = 32
    // quads, which cover 128 columns.
    return (k + 63) / 64 * 16;
}

std::size_t packed_int8_size(std::size_t n, std::size_t k) {
    // A partly filled last panel takes full space: n = 20 and k = 64 need 2 panels, 2048 bytes.
    return (n + kPanelRows - 1) / kPanelRows * panel_bytes(k);
}

namespace {

// Row j of a panel: its quads written 64 bytes apart, row[column] for column < k.
void pack_row(const std::int8_t* row, std::size_t k, std::int8_t* quad) {
    const std::size_t whole_quads = k / 4;
    for (std::size_t q = 0; q < whole_quads; ++q, quad += kQuadBytes)
        std::memcpy(quad, row + 4 * q, 4);
    for (std::size_t column = 4 * whole_quads; column < k; ++column)
        quad[column % 4] = row[column];
}

#ifdef __SSE2__
// Rows j to j + 3 of a panel (row stride k), their first 16 * blocks columns: 4 quads of each of the 4 rows make a
// 4 x 4 transpose of 32-bit quads, written as 16 bytes to each of 4 consecutive quads of the panel.
void pack_four_rows(const std::int8_t* rows, std::size_t k, std::size_t blocks, std::int8_t* quad) {
    for (std::size_t block = 0; block < blocks; ++block, quad += 4 * kQuadBytes) {
        const std::int8_t* columns = rows + 16 * block;
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + k));
        const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + 2 * k));
        const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + 3 * k));
        const __m128i low01 = _mm_unpacklo_epi32(r0, r1);
        const __m128i low23 = _mm_unpacklo_epi32(r2, r3);
        const __m128i high01 = _mm_unpackhi_epi32(r0, r1);
        const __m128i high23 = _mm_unpackhi_epi32(r2, r3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(quad), _mm_unpacklo_epi64(low01, low23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(quad + kQuadBytes), _mm_unpackhi_epi64(low01, low23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(quad + 2 * kQuadBytes), _mm_unpacklo_epi64(high01, high23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(quad + 3 * kQuadBytes), _mm_unpackhi_epi64(high01, high23));
    }
}
#endif

}  // namespace

void pack_int8(const std::int8_t* weight, std::size_t n, std::size_t k, std::int8_t* packed) {
    const std::size_t stride = panel_bytes(k);
    for (std::size_t first = 0; first < n; first += kPanelRows, packed += stride) {
        const std::size_t rows = std::min(kPanelRows, n - first);
        if (rows < kPanelRows || k % 64 != 0)
            std::fill_n(packed, stride, std::int8_t{0});
        const std::int8_t* panel = weight + first * k;
        std::size_t j = 0;
#ifdef __SSE2__
        // Four rows at a time over whole blocks of 16 columns, the rest of their columns row by row.
        const std::size_t blocks = k / 16;
        for (; j + 4 <= rows && blocks > 0; j += 4) {
            pack_four_rows(panel + j * k, k, blocks, packed + j * 4);
            if (k % 16 != 0)
                for (std::size_t r = j; r < j + 4; ++r)
                    pack_row(panel + r * k + 16 * blocks, k - 16 * blocks, packed + 4 * blocks * kQuadBytes + r * 4);
        }
#endif
        for (; j < rows; ++j)
            pack_row(panel + j * k, k, packed + j * 4);
    }
}

namespace {

#ifdef __SSE2__
// The terms of 16 bytes of a quad (rows 4v to 4v + 3) as 16-bit values: low the first two rows, high the others.
struct SignedTerms {
    void operator()(__m128i bytes, __m128i& low, __m128i& high) const {
        const __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), bytes);
        low = _mm_unpacklo_epi8(bytes, sign);
        high = _mm_unpackhi_epi8(bytes, sign);
    }
};
struct NegativeMagnitudeTerms {
    void operator()(__m128i bytes, __m128i& low, __m128i& high) const {
        const __m128i zero = _mm_setzero_si128();
        // -w as an unsigned byte is the magnitude of every negative w, -128 included.
        const __m128i magnitudes = _mm_and_si128(_mm_sub_epi8(zero, bytes), _mm_cmpgt_epi8(zero, bytes));
        low = _mm_unpacklo_epi8(magnitudes, zero);
        high = _mm_unpackhi_epi8(magnitudes, zero);
    }
};

// sums[j] = sum over i < k of the terms of W[j, i]. Within a quad, row j holds bytes 4j to 4j + 3; pairs of a row's
// 16-bit terms are added into 32-bit lanes (pmaddwd by ones), two lanes per row and quarter of a quad.
template <typename Terms>
void packed_int8_term_sums(const std::int8_t* packed, std::size_t n, std::size_t k, std::int32_t* sums,
                           const Terms& terms) {
    const std::size_t quads = packed_int8_quads(k);
    const __m128i ones = _mm_set1_epi16(1);
    for (std::size_t first = 0; first < n; first += kPanelRows) {
        __m128i totals[8];
        for (auto& total : totals)
            total = _mm_setzero_si128();
        for (std::size_t q = 0; q < quads; ++q, packed += kQuadBytes)
            for (std::size_t v = 0; v < 4; ++v) {
                __m128i low;
                __m128i high;
                terms(_mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 16 * v)), low, high);
                totals[2 * v] = _mm_add_epi32(totals[2 * v], _mm_madd_epi16(low, ones));
                totals[2 * v + 1] = _mm_add_epi32(totals[2 * v + 1], _mm_madd_epi16(high, ones));
            }
        std::int32_t lanes[8 * 4];
        for (std::size_t t = 0; t < 8; ++t)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4 * t), totals[t]);
        // Row j is lanes 2j and 2j + 1: rows 4v and 4v + 1 in totals[2v], 4v + 2 and 4v + 3 in totals[2v + 1].
        for (std::size_t j = 0; j < std::min(kPanelRows, n - first); ++j)
            sums[first + j] = lanes[2 * j] + lanes[2 * j + 1];
    }
}
#else
struct SignedTerms {
    std::int32_t operator()(std::int8_t w) const { return w; }
};
struct NegativeMagnitudeTerms {
    std::int32_t operator()(std::int8_t w) const { return w < 0 ? -std::int32_t{w} : 0; }
};

// sums[j] = sum over i < k of term(W[j, i]): byte by byte of a quad first, then the 4 bytes of each row.
template <typename Terms>
void packed_int8_term_sums(const std::int8_t* packed, std::size_t n, std::size_t k, std::int32_t* sums,
                           const Terms& term) {
    const std::size_t quads = packed_int8_quads(k);
    for (std::size_t first = 0; first < n; first += kPanelRows) {
        std::int32_t byte_sums[kQuadBytes] = {};
        for (std::size_t q = 0; q < quads; ++q, packed += kQuadBytes)
            for (std::size_t b = 0; b < kQuadBytes; ++b)
                byte_sums[b] += term(packed[b]);
        for (std::size_t j = 0; j < std::min(kPanelRows, n - first); ++j)
            sums[first + j] = byte_sums[4 * j] + byte_sums[4 * j + 1] + byte_sums[4 * j + 2] + byte_sums[4 * j + 3];
    }
}
#endif

}  // namespace

void packed_int8_row_sums(const std::int8_t* packed, std::size_t n, std::size_t k, std::int32_t* sums) {
    packed_int8_term_sums(packed, n, k, sums, SignedTerms{});
}

void packed_int8_negative_magnitudes(const std::int8_t* packed, std::size_t n, std::size_t k, std::int32_t* sums) {
    packed_int8_term_sums(packed, n, k, sums, NegativeMagnitudeTerms{});
}

std::int8_t packed_int8_at(const std::int8_t* packed, std::size_t k, std::size_t row, std::size_t column) {
    return packed[packed_offset(k, row, column)];
}

void pack_int8_tensor(Tensor& weight) {
    if (weight.dtype != DataType::Int8 || weight.shape.size() != 2 || weight.layout != Layout::RowMajor)
        throw std::invalid_argument("only row-major int8 matrices can be packed");
    const std::size_t n = weight.rows();
    const std::size_t k = weight.row_size();
    std::int8_t* values = weight.data<std::int8_t>();
    if (packed_int8_size(n, k) == weight.bytes.size()) {
        // Packing interleaves the rows of a panel, so its source is copied aside before being
        // overwritten. In this branch a panel is exactly 16 * k bytes, hence it starts at first *
        // k both before and after, and the extra memory is a single panel.
        std::vector<std::int8_t> rows(kPanelRows * k);
        for (std::size_t first = 0; first < n; first += kPanelRows) {
            std::int8_t* panel = values + first * k;
            std::copy_n(panel, rows.size(), rows.data());
            pack_int8(rows.data(), kPanelRows, k, panel);
        }
    } else {
        ByteBuffer packed(packed_int8_size(n, k));  // pack_int8 writes every byte, padding too
        pack_int8(values, n, k, reinterpret_cast<std::int8_t*>(packed.data()));
        weight.bytes = std::move(packed);
    }
    // Set once the bytes are in their new order; the check at the top then refuses to pack the
    // same tensor twice.
    weight.layout = Layout::Int8Panels;
}

std::size_t int8_row_mark_words(std::size_t k) {
    return (packed_int8_quads(k) / 2 + 63) / 64 + 1;
}

void mark_int8_rows(const std::uint8_t* a, std::size_t lda, std::size_t rows, std::size_t k, std::uint64_t* marks,
                    const VectorKernels& kernels) {
    if (kernels.int8_row_marks == nullptr)
        return;
    const std::size_t words = int8_row_mark_words(k);
    for (std::size_t r = 0; r < rows; ++r)
        kernels.int8_row_marks(a + r * lda, packed_int8_quads(k), marks + r * words);
}

namespace {

// Runs the tile kernel over rows x [first, last) and hands each tile row to store(row, column, sums, width), then
// each tile's block of rows to stored(first row, rows, column, width): each group of panels is read from memory
// once and stays in cache for the following row blocks.
template <typename Store, typename Stored>
void for_each_tile_row(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::int8_t* packed,
                       std::size_t k, std::size_t first, std::size_t last, const std::int32_t* compensation,
                       const VectorKernels& kernels, const std::uint64_t* row_marks, const Store& store,
                       const Stored& stored) {
    const std::size_t quads = packed_int8_quads(k);
    const std::size_t stride = panel_bytes(k);
    const std::size_t words = int8_row_mark_words(k);
    std::vector<std::uint64_t> marks;
    if (row_marks == nullptr && kernels.int8_row_marks != nullptr) {
        marks.resize(rows * words);
        mark_int8_rows(a, lda, rows, k, marks.data(), kernels);
        row_marks = marks.data();
    }
    std::int32_t tile[kInt8TileRows * kInt8TilePanels * kPanelRows];
    for (std::size_t column = first; column < last; column += kInt8TilePanels * kPanelRows) {
        const std::size_t width = std::min(kInt8TilePanels * kPanelRows, last - column);
        const std::size_t panels = (width + kPanelRows - 1) / kPanelRows;
        const std::int8_t* weights = packed + column / kPanelRows * stride;
        for (std::size_t row = 0; row < rows; row += kInt8TileRows) {
            const std::size_t tile_rows = std::min(kInt8TileRows, rows - row);
            kernels.int8_tile(a + row * lda, lda, tile_rows, row_marks == nullptr ? nullptr : row_marks + row * words,
                              words, weights, stride, panels, quads, compensation + column, tile);
            for (std::size_t r = 0; r < tile_rows; ++r)
                store(row + r, column, tile + r * panels * kPanelRows, width);
            stored(row, tile_rows, column, width);
        }
    }
}

}  // namespace

void packed_int8_products(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::int8_t* packed,
                          std::size_t k, std::size_t first, std::size_t last, const std::int32_t* compensation,
                          std::int32_t* c, std::size_t ldc, const VectorKernels& kernels,
                          const std::uint64_t* row_marks) {
    for_each_tile_row(a, lda, rows, packed, k, first, last, compensation, kernels, row_marks,
                      [&](std::size_t row, std::size_t column, const std::int32_t* sums, std::size_t width) {
                          std::int32_t* output = c + row * ldc + column;
                          if (kernels.int8_tile_signed)
                              std::copy_n(sums, width, output);
                          else
                              for (std::size_t j = 0; j < width; ++j)
                                  output[j] = sums[j] + compensation[column + j];
                      },
                      [](std::size_t, std::size_t, std::size_t, std::size_t) {});
}

void packed_int8_dequantized(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::int8_t* packed,
                             std::size_t k, std::size_t first, std::size_t last, const std::int32_t* compensation,
                             const float* row_scales, const float* column_scales, float* output, std::size_t ldo,
                             const VectorKernels& kernels, const std::uint64_t* row_marks,
                             const DequantizedBlockFinish* finish) {
    for_each_tile_row(a, lda, rows, packed, k, first, last, compensation, kernels, row_marks,
                      [&](std::size_t row, std::size_t column, const std::int32_t* sums, std::size_t width) {
                          kernels.dequantize(sums, kernels.int8_tile_signed ? nullptr : compensation + column, width,
                                             1.0f / row_scales[row], column_scales + column,
                                             output + row * ldo + column);
                      },
                      [&](std::size_t row, std::size_t count, std::size_t column, std::size_t width) {
                          if (finish != nullptr)
                              (*finish)(row, count, column, column + width);
                      });
}

}  // namespace ctranslate2::engine

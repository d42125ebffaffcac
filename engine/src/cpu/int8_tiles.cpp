#include <algorithm>
#include <cstring>

#include "cpu/int8_tiles.h"

#ifdef HALVORA_HAS_X86_KERNELS
#include <immintrin.h>
#endif

namespace ctranslate2::engine {
namespace {

constexpr std::size_t kPanelWidth = 16;
constexpr std::size_t kQuadBytes = 4 * kPanelWidth;
// How far ahead of the quad being multiplied the panel kernels fetch weights. The panels lie one after the other,
// so this reaches into the next panel near the end of one; a large weight (the output projection) streams from
// memory faster than the hardware prefetcher alone brings it.
constexpr std::size_t kPrefetchBytes = 4096;

}  // namespace

void int8_tile_generic(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t*, std::size_t,
                       const std::int8_t* panels, std::size_t panel_stride, std::size_t count, std::size_t quads,
                       const std::int32_t*, std::int32_t* tile) {
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = a + r * lda;
        for (std::size_t p = 0; p < count; ++p) {
            std::int32_t sums[kPanelWidth] = {};
            const std::int8_t* panel = panels + p * panel_stride;
            for (std::size_t q = 0; q < quads; ++q)
                for (std::size_t j = 0; j < kPanelWidth; ++j)
                    for (std::size_t t = 0; t < 4; ++t)
                        sums[j] += static_cast<std::int32_t>(row[4 * q + t]) * panel[kQuadBytes * q + 4 * j + t];
            std::memcpy(tile + (r * count + p) * kPanelWidth, sums, sizeof(sums));
        }
    }
}

#ifdef HALVORA_HAS_X86_KERNELS
namespace {

std::int32_t load_quad(const std::uint8_t* bytes) {
    std::int32_t quad;
    std::memcpy(&quad, bytes, sizeof(quad));
    return quad;
}

// AVX2's u8 x s8 product vpmaddubsw adds pairs of products in 16 bits with saturation, which unsigned
// activations up to 255 against weights of up to 128 in magnitude would overflow. It is exact on signed
// activations within [-127, 127], as quantize_shifted stores them for this kernel, with the weight's magnitude
// |w| (at most 128) as the unsigned operand and its sign moved onto the activation. The sign is moved by flipping
// every bit of the activation where the weight is negative (vpxor with the weight's sign mask, on any vector
// port, where vpsignb would take one of the multiplier's): that gives -a - 1 instead of -a, so the products
// lack |w| for each negative weight, and the kernel adds the row's sum of those magnitudes (the weight
// compensation of this kernel) to its sums at the end. A product |w| * x then lies in [-16,384, 16,129], and a
// pair of them within the int16 range. Where no activation of a block of rows is negative (the input of a layer
// after a ReLU), the activations are the unsigned operand themselves and the weights the signed one, without
// the flip. vpmaddwd with ones then adds the two pairs of each column into 32 bits. That widening takes a
// multiplier as vpmaddubsw does, so the kernel first adds the pairs of two quads in 16 bits (vpaddw) and widens
// once: exact wherever the four activations whose products meet in a 16-bit lane are at most 252 in magnitude
// together (the four products then lie within [-128 * (252 + 4), 128 * 252] = [-32,768, 32,256]), which
// int8_row_marks_avx2 checks for every pair of quads of a row beforehand. A pair of quads marked there in any row
// of a block is taken one quad at a time.
template <std::size_t R, std::size_t V>
struct Avx2Sums {
    __m256i values[R][V];
};

// A weight vector as the kernel multiplies it: the weights themselves for unsigned activations, their magnitudes
// and sign masks for signed ones.
struct Avx2Weights {
    __m256i values;
    __m256i negative;
};

template <bool Signed>
__attribute__((target("avx2"), always_inline)) inline Avx2Weights avx2_weights(const std::int8_t* bytes) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    if constexpr (Signed)
        return {_mm256_abs_epi8(w), _mm256_cmpgt_epi8(_mm256_setzero_si256(), w)};
    else
        return {w, w};
}

// The 16 pairs of products of a weight vector with a broadcast activation quad (short of the compensation).
template <bool Signed>
__attribute__((target("avx2"), always_inline)) inline __m256i avx2_pairs(__m256i activations, const Avx2Weights& w) {
    if constexpr (Signed)
        return _mm256_maddubs_epi16(w.values, _mm256_xor_si256(activations, w.negative));
    else
        return _mm256_maddubs_epi16(activations, w.values);
}

// Adds the products of quad q (R rows by V vectors of the panel from vector first on) to sums.
template <bool Signed, std::size_t R, std::size_t V>
__attribute__((target("avx2"), always_inline)) inline void avx2_quad(Avx2Sums<R, V>& sums, const std::uint8_t* a,
                                                                     std::size_t lda, const std::int8_t* panel,
                                                                     std::size_t first, std::size_t q) {
    const __m256i ones = _mm256_set1_epi16(1);
    _mm_prefetch(reinterpret_cast<const char*>(panel + kQuadBytes * q + kPrefetchBytes), _MM_HINT_T0);
    for (std::size_t v = 0; v < V; ++v) {
        const Avx2Weights w = avx2_weights<Signed>(panel + kQuadBytes * q + 32 * (first + v));
        for (std::size_t r = 0; r < R; ++r) {
            const __m256i activations = _mm256_set1_epi32(load_quad(a + r * lda + 4 * q));
            const __m256i pairs = avx2_pairs<Signed>(activations, w);
            sums.values[r][v] = _mm256_add_epi32(sums.values[r][v], _mm256_madd_epi16(pairs, ones));
        }
    }
}

// Adds the products of quads q and q + 1 to sums, their pairs added in 16 bits before they are widened.
template <bool Signed, std::size_t R, std::size_t V>
__attribute__((target("avx2"), always_inline)) inline void avx2_quad_pair(Avx2Sums<R, V>& sums, const std::uint8_t* a,
                                                                          std::size_t lda, const std::int8_t* panel,
                                                                          std::size_t first, std::size_t q) {
    const __m256i ones = _mm256_set1_epi16(1);
    _mm_prefetch(reinterpret_cast<const char*>(panel + kQuadBytes * q + kPrefetchBytes), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(panel + kQuadBytes * (q + 1) + kPrefetchBytes), _MM_HINT_T0);
    for (std::size_t v = 0; v < V; ++v) {
        const std::int8_t* weights = panel + kQuadBytes * q + 32 * (first + v);
        const Avx2Weights w0 = avx2_weights<Signed>(weights);
        const Avx2Weights w1 = avx2_weights<Signed>(weights + kQuadBytes);
        for (std::size_t r = 0; r < R; ++r) {
            const __m256i activations0 = _mm256_set1_epi32(load_quad(a + r * lda + 4 * q));
            const __m256i activations1 = _mm256_set1_epi32(load_quad(a + r * lda + 4 * q + 4));
            const __m256i pairs =
                _mm256_add_epi16(avx2_pairs<Signed>(activations0, w0), avx2_pairs<Signed>(activations1, w1));
            sums.values[r][v] = _mm256_add_epi32(sums.values[r][v], _mm256_madd_epi16(pairs, ones));
        }
    }
}

// One panel (two vectors of 8 columns) by R rows, V vectors per pass over the panel: both for a few rows, one
// at a time for more, which leaves the registers to the sums (the second pass reads the panel from the cache).
// marks holds the rows' marks of int8_row_marks_avx2, words 64-bit words per row; compensation the 16 rows'
// sums of negative weight magnitudes.
template <bool Signed, std::size_t R, std::size_t V>
__attribute__((target("avx2"))) void avx2_panel_rows(const std::uint8_t* a, std::size_t lda, const std::uint64_t* marks,
                                                     std::size_t words, const std::int8_t* panel, std::size_t quads,
                                                     const std::int32_t* compensation, std::int32_t* tile,
                                                     std::size_t tile_stride) {
    const std::size_t pairs = quads / 2;
    for (std::size_t first = 0; first < 2; first += V) {
        Avx2Sums<R, V> sums;
        for (std::size_t r = 0; r < R; ++r)
            for (std::size_t v = 0; v < V; ++v)
                sums.values[r][v] = _mm256_setzero_si256();
        for (std::size_t word = 0, pair = 0; pair < pairs; ++word) {
            std::uint64_t wide = 0;
            for (std::size_t r = 0; r < R; ++r)
                wide |= marks[r * words + word];
            const std::size_t end = std::min(pairs, pair + 64);
            while (pair < end) {
                const std::size_t wide_pair =
                    wide == 0 ? end : 64 * word + static_cast<std::size_t>(__builtin_ctzll(wide));
                for (; pair < wide_pair; ++pair)
                    avx2_quad_pair<Signed>(sums, a, lda, panel, first, 2 * pair);
                if (pair < end) {
                    avx2_quad<Signed>(sums, a, lda, panel, first, 2 * pair);
                    avx2_quad<Signed>(sums, a, lda, panel, first, 2 * pair + 1);
                    ++pair;
                    wide &= wide - 1;
                }
            }
        }
        for (std::size_t v = 0; v < V; ++v) {
            const __m256i missing =
                Signed ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(compensation + 8 * (first + v)))
                       : _mm256_setzero_si256();
            for (std::size_t r = 0; r < R; ++r)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(tile + r * tile_stride + 8 * (first + v)),
                                    _mm256_add_epi32(sums.values[r][v], missing));
        }
    }
}

// R rows of one panel, signed or not as the rows' marks say.
template <std::size_t R, std::size_t V>
__attribute__((target("avx2"))) void avx2_panel_rows(const std::uint8_t* a, std::size_t lda, const std::uint64_t* marks,
                                                     std::size_t words, const std::int8_t* panel, std::size_t quads,
                                                     const std::int32_t* compensation, std::int32_t* tile,
                                                     std::size_t tile_stride) {
    std::uint64_t negative = 0;
    for (std::size_t r = 0; r < R; ++r)
        negative |= marks[r * words + words - 1];
    if (negative != 0)
        avx2_panel_rows<true, R, V>(a, lda, marks, words, panel, quads, compensation, tile, tile_stride);
    else
        avx2_panel_rows<false, R, V>(a, lda, marks, words, panel, quads, compensation, tile, tile_stride);
}

// One panel (two vectors of 8 columns) by R rows, at most 6: 12 sums, the two weight vectors and an activation
// stay within 16 registers.
template <std::size_t R>
__attribute__((target("avx2,avxvnni"))) void avx_vnni_panel_rows(const std::uint8_t* a, std::size_t lda,
                                                                 const std::int8_t* panel, std::size_t quads,
                                                                 std::int32_t* tile, std::size_t tile_stride) {
    __m256i sums[R][2];
    for (std::size_t r = 0; r < R; ++r)
        sums[r][0] = sums[r][1] = _mm256_setzero_si256();
    for (std::size_t q = 0; q < quads; ++q) {
        const auto* weights = reinterpret_cast<const __m256i*>(panel + kQuadBytes * q);
        const __m256i low = _mm256_loadu_si256(weights);
        const __m256i high = _mm256_loadu_si256(weights + 1);
        _mm_prefetch(reinterpret_cast<const char*>(panel + kQuadBytes * q + kPrefetchBytes), _MM_HINT_T0);
        for (std::size_t r = 0; r < R; ++r) {
            const __m256i activations = _mm256_set1_epi32(load_quad(a + r * lda + 4 * q));
            sums[r][0] = _mm256_dpbusd_avx_epi32(sums[r][0], activations, low);
            sums[r][1] = _mm256_dpbusd_avx_epi32(sums[r][1], activations, high);
        }
    }
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < 2; ++v)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(tile + r * tile_stride + 8 * v), sums[r][v]);
}

// One panel (one vector of 16 columns) by R rows, at most 8.
template <std::size_t R>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void avx512_vnni_panel_rows(
    const std::uint8_t* a, std::size_t lda, const std::int8_t* panel, std::size_t quads, std::int32_t* tile,
    std::size_t tile_stride) {
    __m512i sums[R];
    for (std::size_t r = 0; r < R; ++r)
        sums[r] = _mm512_setzero_si512();
    for (std::size_t q = 0; q < quads; ++q) {
        const __m512i weights = _mm512_loadu_si512(panel + kQuadBytes * q);
        _mm_prefetch(reinterpret_cast<const char*>(panel + kQuadBytes * q + kPrefetchBytes), _MM_HINT_T0);
        for (std::size_t r = 0; r < R; ++r)
            sums[r] = _mm512_dpbusd_epi32(sums[r], _mm512_set1_epi32(load_quad(a + r * lda + 4 * q)), weights);
    }
    for (std::size_t r = 0; r < R; ++r)
        _mm512_storeu_si512(tile + r * tile_stride, sums[r]);
}

// The tile registers' shapes, loaded by ldtilecfg (palette 1): C tiles 0 to 3 (rows x 16 int32), the
// activations in tile 4 (rows x 64 bytes) and weights in tiles 5 to 7 (16 quads of one panel).
struct alignas(64) TileConfig {
    std::uint8_t palette = 1;
    std::uint8_t start_row = 0;
    std::uint8_t reserved[14] = {};
    std::uint16_t bytes_per_row[16] = {};
    std::uint8_t rows[16] = {};
};

// P panels by up to 16 rows, 64 bytes of each row (16 quads) per step: quads is a multiple of 16.
template <std::size_t P>
__attribute__((target("amx-tile,amx-int8"))) void amx_tile(const std::uint8_t* a, std::size_t lda, std::size_t rows,
                                                           const std::int8_t* panels, std::size_t panel_stride,
                                                           std::size_t quads, std::int32_t* tile) {
    TileConfig config;
    for (std::size_t t = 0; t < 8; ++t) {
        config.bytes_per_row[t] = 64;
        config.rows[t] = static_cast<std::uint8_t>(t < 5 ? rows : 16);
    }
    asm volatile("ldtilecfg %0" ::"m"(config));
    _tile_zero(0);
    if constexpr (P > 1)
        _tile_zero(1);
    if constexpr (P > 2)
        _tile_zero(2);
    if constexpr (P > 3)
        _tile_zero(3);
    const auto lda_bytes = static_cast<long>(lda);
    for (std::size_t q = 0; q < quads; q += 16) {
        _tile_loadd(4, a + 4 * q, lda_bytes);
        _tile_loadd(5, panels + kQuadBytes * q, kQuadBytes);
        _tile_dpbusd(0, 4, 5);
        if constexpr (P > 1) {
            _tile_loadd(6, panels + panel_stride + kQuadBytes * q, kQuadBytes);
            _tile_dpbusd(1, 4, 6);
        }
        if constexpr (P > 2) {
            _tile_loadd(7, panels + 2 * panel_stride + kQuadBytes * q, kQuadBytes);
            _tile_dpbusd(2, 4, 7);
        }
        if constexpr (P > 3) {
            _tile_loadd(5, panels + 3 * panel_stride + kQuadBytes * q, kQuadBytes);
            _tile_dpbusd(3, 4, 5);
        }
    }
    const auto tile_stride = static_cast<long>(P * kPanelWidth * sizeof(std::int32_t));
    _tile_stored(0, tile, tile_stride);
    if constexpr (P > 1)
        _tile_stored(1, tile + kPanelWidth, tile_stride);
    if constexpr (P > 2)
        _tile_stored(2, tile + 2 * kPanelWidth, tile_stride);
    if constexpr (P > 3)
        _tile_stored(3, tile + 3 * kPanelWidth, tile_stride);
    _tile_release();
}

// Calls kernel(panel, first row, height) panel by panel, so that each panel is read from memory once and from the
// first-level cache for its further row blocks; the blocks have at most max_rows rows and are as even as possible
// (16 rows at most 8 as 8 and 8, at most 6 as 6, 5 and 5).
template <typename Kernel>
void panel_row_blocks(std::size_t rows, std::size_t count, std::size_t max_rows, const Kernel& kernel) {
    const std::size_t blocks = (rows + max_rows - 1) / max_rows;
    for (std::size_t p = 0; p < count; ++p)
        for (std::size_t b = 0, r = 0; b < blocks; ++b) {
            const std::size_t height = (rows - r) / (blocks - b) + ((rows - r) % (blocks - b) != 0);
            kernel(p, r, height);
            r += height;
        }
}

static_assert(kInt8TilePanels == 4 && kInt8TileRows == 16, "the tile dispatch below covers 16 rows by 4 panels");

}  // namespace

// Per pair of quads (8 bytes): the magnitudes of bytes 0, 1, 4, 5 and of bytes 2, 3, 6, 7 summed (the activations
// whose products meet in the low and in the high 16-bit lane of a column) and compared with 252.
__attribute__((target("avx2"))) void int8_row_marks_avx2(const std::uint8_t* row, std::size_t quads,
                                                         std::uint64_t* marks) {
    const std::size_t pairs = quads / 2;
    const std::size_t pair_words = (pairs + 63) / 64;
    std::fill_n(marks, pair_words, std::uint64_t{0});
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i limit = _mm256_set1_epi16(252);
    __m256i negative = _mm256_setzero_si256();
    for (std::size_t pair = 0; pair < pairs; pair += 4) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * pair));
        negative = _mm256_or_si256(negative, bytes);
        const __m256i adjacent = _mm256_maddubs_epi16(_mm256_abs_epi8(bytes), ones);
        const __m256i lanes = _mm256_add_epi16(adjacent, _mm256_srli_epi64(adjacent, 32));
        const auto over = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(lanes, limit)));
        for (std::size_t g = 0; g < 4; ++g)
            if (((over >> (8 * g)) & 0xF) != 0)
                marks[(pair + g) / 64] |= std::uint64_t{1} << ((pair + g) % 64);
    }
    marks[pair_words] = static_cast<std::uint32_t>(_mm256_movemask_epi8(negative));
}

void int8_tile_avx2(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t* marks,
                    std::size_t words, const std::int8_t* panels, std::size_t panel_stride, std::size_t count,
                    std::size_t quads, const std::int32_t* compensation, std::int32_t* tile) {
    const std::size_t tile_stride = kPanelWidth * count;
    panel_row_blocks(rows, count, 8, [&](std::size_t p, std::size_t r, std::size_t height) {
        const std::uint8_t* block = a + r * lda;
        const std::uint64_t* block_marks = marks + r * words;
        const std::int8_t* panel = panels + p * panel_stride;
        const std::int32_t* terms = compensation + kPanelWidth * p;
        std::int32_t* output = tile + r * tile_stride + kPanelWidth * p;
        switch (height) {
        case 1: avx2_panel_rows<1, 2>(block, lda, block_marks, words, panel, quads, terms, output, tile_stride); break;
        case 2: avx2_panel_rows<2, 2>(block, lda, block_marks, words, panel, quads, terms, output, tile_stride); break;
        case 3: avx2_panel_rows<3, 2>(block, lda, block_marks, words, panel, quads, terms, output, tile_stride); break;
        case 4: avx2_panel_rows<4, 2>(block, lda, block_marks, words, panel, quads, terms, output, tile_stride); break;
        case 5: avx2_panel_rows<5, 1>(block, lda, block_marks, words, panel, quads, terms, output, tile_stride); break;
        case 6: avx2_panel_rows<6, 1>(block, lda, block_marks, words, panel, quads, terms, output, tile_stride); break;
        case 7: avx2_panel_rows<7, 1>(block, lda, block_marks, words, panel, quads, terms, output, tile_stride); break;
        default: avx2_panel_rows<8, 1>(block, lda, block_marks, words, panel, quads, terms, output, tile_stride); break;
        }
    });
}

void int8_tile_avx_vnni(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t*, std::size_t,
                        const std::int8_t* panels, std::size_t panel_stride, std::size_t count, std::size_t quads,
                        const std::int32_t*, std::int32_t* tile) {
    const std::size_t tile_stride = kPanelWidth * count;
    panel_row_blocks(rows, count, 6, [&](std::size_t p, std::size_t r, std::size_t height) {
        const std::uint8_t* block = a + r * lda;
        const std::int8_t* panel = panels + p * panel_stride;
        std::int32_t* output = tile + r * tile_stride + kPanelWidth * p;
        switch (height) {
        case 1: avx_vnni_panel_rows<1>(block, lda, panel, quads, output, tile_stride); break;
        case 2: avx_vnni_panel_rows<2>(block, lda, panel, quads, output, tile_stride); break;
        case 3: avx_vnni_panel_rows<3>(block, lda, panel, quads, output, tile_stride); break;
        case 4: avx_vnni_panel_rows<4>(block, lda, panel, quads, output, tile_stride); break;
        case 5: avx_vnni_panel_rows<5>(block, lda, panel, quads, output, tile_stride); break;
        default: avx_vnni_panel_rows<6>(block, lda, panel, quads, output, tile_stride); break;
        }
    });
}

void int8_tile_avx512_vnni(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t*, std::size_t,
                           const std::int8_t* panels, std::size_t panel_stride, std::size_t count, std::size_t quads,
                           const std::int32_t*, std::int32_t* tile) {
    const std::size_t tile_stride = kPanelWidth * count;
    panel_row_blocks(rows, count, 8, [&](std::size_t p, std::size_t r, std::size_t height) {
        const std::uint8_t* block = a + r * lda;
        const std::int8_t* panel = panels + p * panel_stride;
        std::int32_t* output = tile + r * tile_stride + kPanelWidth * p;
        switch (height) {
        case 1: avx512_vnni_panel_rows<1>(block, lda, panel, quads, output, tile_stride); break;
        case 2: avx512_vnni_panel_rows<2>(block, lda, panel, quads, output, tile_stride); break;
        case 3: avx512_vnni_panel_rows<3>(block, lda, panel, quads, output, tile_stride); break;
        case 4: avx512_vnni_panel_rows<4>(block, lda, panel, quads, output, tile_stride); break;
        case 5: avx512_vnni_panel_rows<5>(block, lda, panel, quads, output, tile_stride); break;
        case 6: avx512_vnni_panel_rows<6>(block, lda, panel, quads, output, tile_stride); break;
        case 7: avx512_vnni_panel_rows<7>(block, lda, panel, quads, output, tile_stride); break;
        default: avx512_vnni_panel_rows<8>(block, lda, panel, quads, output, tile_stride); break;
        }
    });
}

void int8_tile_avx512_amx(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t*, std::size_t,
                          const std::int8_t* panels, std::size_t panel_stride, std::size_t count, std::size_t quads,
                          const std::int32_t*, std::int32_t* tile) {
    switch (count) {
    case 1: return amx_tile<1>(a, lda, rows, panels, panel_stride, quads, tile);
    case 2: return amx_tile<2>(a, lda, rows, panels, panel_stride, quads, tile);
    case 3: return amx_tile<3>(a, lda, rows, panels, panel_stride, quads, tile);
    default: return amx_tile<4>(a, lda, rows, panels, panel_stride, quads, tile);
    }
}
#endif

}  // namespace ctranslate2::engine

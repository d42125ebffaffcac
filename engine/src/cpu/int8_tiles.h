/*
 * Kernels with one shared signature that multiply rows of unsigned bytes by packed panels of
 * signed weights, four bytes per column at a time, and store 16 int32 sums per row and panel in
 * tile. Only the AVX2 kernel reads marks and compensation, and int8_row_marks_avx2 must have
 * filled the marks first.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cpu_isa.h"

namespace ctranslate2::engine {

// The int8_tile kernel of each instruction set (see VectorKernels).
void int8_tile_generic(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t* marks,
                       std::size_t words, const std::int8_t* panels, std::size_t panel_stride, std::size_t count,
                       std::size_t quads, const std::int32_t* compensation, std::int32_t* tile);
#ifdef HALVORA_HAS_X86_KERNELS
// The marks int8_tile_avx2 needs (see VectorKernels::int8_row_marks).
void int8_row_marks_avx2(const std::uint8_t* row, std::size_t quads, std::uint64_t* marks);
// A row's negative flag is read from its last word, so words must be the pair words plus one: 256
// quads make 128 pairs, 2 words of marks and words = 3.
void int8_tile_avx2(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t* marks,
                    std::size_t words, const std::int8_t* panels, std::size_t panel_stride, std::size_t count,
                    std::size_t quads, const std::int32_t* compensation, std::int32_t* tile);
void int8_tile_avx_vnni(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t* marks,
                        std::size_t words, const std::int8_t* panels, std::size_t panel_stride, std::size_t count,
                        std::size_t quads, const std::int32_t* compensation, std::int32_t* tile);
void int8_tile_avx512_vnni(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t* marks,
                           std::size_t words, const std::int8_t* panels, std::size_t panel_stride, std::size_t count,
                           std::size_t quads, const std::int32_t* compensation, std::int32_t* tile);
// Needs quads in multiples of 16, since each step loads 64 bytes of a row, and at most 16 rows by
// 4 panels.
void int8_tile_avx512_amx(const std::uint8_t* a, std::size_t lda, std::size_t rows, const std::uint64_t* marks,
                          std::size_t words, const std::int8_t* panels, std::size_t panel_stride, std::size_t count,
                          std::size_t quads, const std::int32_t* compensation, std::int32_t* tile);
#endif

}  // namespace ctranslate2::engine

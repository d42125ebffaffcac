#pragma once

#include <cstddef>
#include <cstdint>

namespace ctranslate2::engine {

// Row-major C = alpha * op(A) * op(B) + beta * C through oneDNN's sgemm.
void sgemm(bool transpose_a, bool transpose_b, std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a,
           std::size_t lda, const float* b, std::size_t ldb, float beta, float* c, std::size_t ldc);

// Row-major C[m, n] (row stride ldc) = A[m, k] (uint8) * B[n, k]^T (int8) + column_offsets[n] with exact int32
// accumulation, through oneDNN's u8 x s8 -> s32 GEMM (split in two halves on CPUs where it saturates pairs of
// products).
void gemm_u8s8s32(std::size_t m, std::size_t n, std::size_t k, const std::uint8_t* a, const std::int8_t* b,
                  std::int32_t* c, std::size_t ldc, const std::int32_t* column_offsets);

}  // namespace ctranslate2::engine

#pragma once

#include <cstddef>

namespace ctranslate2::engine {

// Row-major C = alpha * op(A) * op(B) + beta * C through oneDNN's sgemm.
void sgemm(bool transpose_a, bool transpose_b, std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a,
           std::size_t lda, const float* b, std::size_t ldb, float beta, float* c, std::size_t ldc);

}  // namespace ctranslate2::engine

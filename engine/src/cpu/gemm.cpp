/*
 * Forwards a row-major matrix product to oneDNN and turns any status other than success into a
 * std::runtime_error.
 */
#include <stdexcept>
#include <string>

#include <oneapi/dnnl/dnnl.h>

#include "cpu/gemm.h"

namespace ctranslate2::engine {
namespace {

void check(dnnl_status_t status, const char* what) {
    if (status != dnnl_success)
        throw std::runtime_error(std::string(what) + " failed with oneDNN status " +
                                 std::to_string(static_cast<int>(status)));
}

// dnnl_dim_t is a signed 64-bit integer, so sizes must stay below 2^63.
dnnl_dim_t dim(std::size_t value) {
    return static_cast<dnnl_dim_t>(value);
}

}  // namespace

void sgemm(bool transpose_a, bool transpose_b, std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a,
           std::size_t lda, const float* b, std::size_t ldb, float beta, float* c, std::size_t ldc) {
    // An empty C has nothing to write; k == 0 still goes through, as beta * C remains to be
    // computed.
    if (m == 0 || n == 0)
        return;
    check(dnnl_sgemm(transpose_a ? 'T' : 'N', transpose_b ? 'T' : 'N', dim(m), dim(n), dim(k), alpha, a, dim(lda), b,
                     dim(ldb), beta, c, dim(ldc)),
          "dnnl_sgemm");
}

}  // namespace ctranslate2::engine

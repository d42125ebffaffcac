/*
 * Wraps oneDNN's float and u8 x s8 matrix products, turning failure statuses into exceptions. The
 * integer product first finds out, once per process, whether the CPU path gives exact sums. If
 * not, it splits the unsigned operand into two halves, multiplies each and adds the results, so
 * callers get the same integers either way.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <oneapi/dnnl/dnnl.h>

#include "gemm.h"

namespace ctranslate2::engine {
namespace {

void check(dnnl_status_t status, const char* what) {
    if (status != dnnl_success)
        throw std::runtime_error(std::string(what) + " failed with oneDNN status " +
                                 std::to_string(static_cast<int>(status)));
}

dnnl_dim_t dim(std::size_t value) {
    return static_cast<dnnl_dim_t>(value);
}

void raw_gemm_u8s8s32(std::size_t m, std::size_t n, std::size_t k, const std::uint8_t* a, std::size_t lda,
                      const std::int8_t* b, std::int32_t* c, std::size_t ldc, const std::int32_t* column_offsets) {
    // The 'R' mode adds one offset per column of C to every row, so column_offsets needs n
    // entries. Both zero points are 0.
    check(dnnl_gemm_u8s8s32('N', 'T', 'R', dim(m), dim(n), dim(k), 1.0f, a, dim(lda), 0, b, dim(k), 0, 0.0f, c,
                            dim(ldc), column_offsets),
          "dnnl_gemm_u8s8s32");
}

// Without VNNI, oneDNN adds pairs of u8 x s8 products in saturating 16-bit arithmetic. Probe it once with
// the largest pair (2 x 255 x 127 overflows int16).
bool u8s8_products_are_exact() {
    // Initialization of a local static runs once and is thread-safe, so concurrent first callers
    // wait for a single probe.
    static const bool exact = [] {
        const std::uint8_t a[2] = {255, 255};
        const std::int8_t b[2] = {127, 127};
        const std::int32_t offset = 0;
        std::int32_t c = 0;
        raw_gemm_u8s8s32(1, 1, 2, a, 2, b, &c, 1, &offset);
        return c == 2 * 255 * 127;
    }();
    return exact;
}

}  // namespace

void sgemm(bool transpose_a, bool transpose_b, std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a,
           std::size_t lda, const float* b, std::size_t ldb, float beta, float* c, std::size_t ldc) {
    // An empty result returns before oneDNN is called, and c is left untouched.
    if (m == 0 || n == 0)
        return;
    check(dnnl_sgemm(transpose_a ? 'T' : 'N', transpose_b ? 'T' : 'N', dim(m), dim(n), dim(k), alpha, a, dim(lda), b,
                     dim(ldb), beta, c, dim(ldc)),
          "dnnl_sgemm");
}

void gemm_u8s8s32(std::size_t m, std::size_t n, std::size_t k, const std::uint8_t* a, const std::int8_t* b,
                  std::int32_t* c, std::size_t ldc, const std::int32_t* column_offsets) {
    if (m == 0 || n == 0)
        return;
    if (u8s8_products_are_exact()) {
        raw_gemm_u8s8s32(m, n, k, a, k, b, c, ldc, column_offsets);
        return;
    }
    // Exact fallback: a = low + high with both halves <= 128, so no pair of products can saturate.
    std::vector<std::uint8_t> low(m * k);
    std::vector<std::uint8_t> high(m * k);
    // For 255 the halves are 127 and 128. The extreme pairs are then 2 * 128 * 127 = 32512 and 2 *
    // 128 * -128 = -32768, which both fit in int16.
    for (std::size_t i = 0; i < m * k; ++i) {
        low[i] = static_cast<std::uint8_t>(a[i] / 2);
        high[i] = static_cast<std::uint8_t>(a[i] - low[i]);
    }
    std::vector<std::int32_t> partial(m * n);
    // The real offsets go into the second product only; giving them to both would count them
    // twice.
    const std::vector<std::int32_t> no_offsets(n, 0);
    raw_gemm_u8s8s32(m, n, k, low.data(), k, b, partial.data(), n, no_offsets.data());
    raw_gemm_u8s8s32(m, n, k, high.data(), k, b, c, ldc, column_offsets);
    // partial is packed with stride n, whereas c may have a wider stride ldc.
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j)
            c[i * ldc + j] += partial[i * n + j];
}

}  // namespace ctranslate2::engine

/*
 * Holds the numeric kernels: activations, layer and RMS normalization, softmax, dot product,
 * scaled addition and single-query attention. Softmax, dot, axpy and attention test the CPU at run
 * time and take an AVX2/FMA version when it is available; otherwise they use portable loops, some
 * on four-float vectors. The two routes may differ in the last bits because they round and sum in
 * different orders. Softmax and attention share one scheme: find the row maximum, exponentiate the
 * differences from it, and divide by their sum.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define HALVORA_HAS_AVX2_KERNELS 1
#endif

#include "kernels.h"

namespace ctranslate2::engine {
namespace {

#ifdef HALVORA_HAS_AVX2_KERNELS
// The answer is cached on first use, as the kernels ask on each call. The target-attributed
// functions below may run only after this returns true, or the CPU could hit an illegal
// instruction.
bool use_avx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}

// Cephes-style exp of 8 floats: range reduction by ln 2 and a degree-5 polynomial (about 1 ulp).
__attribute__((target("avx2,fma"))) inline __m256 exp8(__m256 x) {
    // Keeps the power of two within what the exponent bits can hold. At the lower limit fx becomes
    // -127, the exponent bits are all zero and the result is exactly 0, so hugely negative scores
    // get no weight.
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-88.3762626647949f)), _mm256_set1_ps(88.3762626647949f));
    // Adding 0.5 before floor rounds x / ln 2 to the nearest integer, keeping the remainder within
    // about half of ln 2. For x = -1, -1.443 + 0.5 = -0.943 floors to -1.
    __m256 fx = _mm256_fmadd_ps(x, _mm256_set1_ps(1.44269504088896341f), _mm256_set1_ps(0.5f));
    fx = _mm256_floor_ps(fx);
    // ln 2 is subtracted in two parts. The first constant has few significant bits, so its product
    // with fx is exact, and the small second part restores the precision. For x = -1 the remainder
    // is -1 + 0.6931 = -0.3069.
    x = _mm256_fnmadd_ps(fx, _mm256_set1_ps(0.693359375f), x);
    x = _mm256_fnmadd_ps(fx, _mm256_set1_ps(-2.12194440e-4f), x);
    __m256 y = _mm256_set1_ps(1.9875691500e-4f);
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.3981999507e-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(8.3334519073e-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(4.1665795894e-2f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.6666665459e-1f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(5.0000001201e-1f));
    // Last polynomial step: y * x^2 + x + 1, with the two leading terms added exactly as the
    // series has them.
    y = _mm256_fmadd_ps(y, _mm256_mul_ps(x, x), _mm256_add_ps(x, _mm256_set1_ps(1.0f)));
    // Builds 2^fx directly as float bits by placing fx + 127 in the exponent field. For x = -1
    // this is 126 << 23, or 0.5, and 0.5 * exp(-0.3069) gives 0.3679.
    const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(fx), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(exponent));
}

// Folds eight lanes to four, then two, then one.
__attribute__((target("avx2,fma"))) float horizontal_sum(__m256 v) {
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 sum = _mm_add_ps(low, high);
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

__attribute__((target("avx2,fma"))) float horizontal_max(__m256 v) {
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 m = _mm_max_ps(low, high);
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

// Reads row[0] unconditionally, so cols must be at least 1. With 8 or more values the vector loop
// leaves k at the first unread one; shorter rows start the scalar loop at 0.
__attribute__((target("avx2,fma"))) float row_max_avx2(const float* row, std::size_t cols) {
    std::size_t k = 0;
    float maximum = row[0];
    if (cols >= 8) {
        __m256 m = _mm256_loadu_ps(row);
        for (k = 8; k + 8 <= cols; k += 8)
            m = _mm256_max_ps(m, _mm256_loadu_ps(row + k));
        maximum = horizontal_max(m);
    }
    for (; k < cols; ++k)
        maximum = std::max(maximum, row[k]);
    return maximum;
}

// Sum of exp(row - shift); when output is given, the exponentials are also stored there.
__attribute__((target("avx2,fma"))) float exp_sum_avx2(const float* row, std::size_t cols, float shift,
                                                       float* output) {
    const __m256 offset = _mm256_set1_ps(shift);
    __m256 sum = _mm256_setzero_ps();
    std::size_t k = 0;
    // Each block is loaded before it is stored, so output may be the row itself, which is how the
    // softmax callers use it.
    for (; k + 8 <= cols; k += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(row + k), offset));
        if (output != nullptr)
            _mm256_storeu_ps(output + k, e);
        sum = _mm256_add_ps(sum, e);
    }
    float total = horizontal_sum(sum);
    // Handles the last cols % 8 values; 19 columns mean two vector blocks and three scalar steps.
    for (; k < cols; ++k) {
        const float e = std::exp(row[k] - shift);
        if (output != nullptr)
            output[k] = e;
        total += e;
    }
    return total;
}

// Products accumulate in eight lanes that are summed at the end, then the remaining size % 8
// elements are added one at a time.
__attribute__((target("avx2,fma"))) float dot_avx2(const float* a, const float* b, std::size_t size) {
    __m256 sum = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8)
        sum = _mm256_fmadd_ps(_mm256_loadu_ps(a + k), _mm256_loadu_ps(b + k), sum);
    float total = horizontal_sum(sum);
    for (; k < size; ++k)
        total += a[k] * b[k];
    return total;
}

// Attention of one query over length rows reached through pointers, so keys and values need not be
// contiguous. offset selects the dim floats used within each row. On return scores holds the
// normalized weights and output the weighted sum of values; length must be at least 1.
__attribute__((target("avx2,fma"))) void attend_gathered_avx2(const float* query, const float* const* key_rows,
                                                             const float* const* value_rows, std::size_t offset,
                                                             std::size_t length, std::size_t dim, float scale,
                                                             const float* bias, float* scores, float* output) {
    std::size_t t = 0;
    // The inner loop below has no scalar tail, so it needs dim to be a multiple of 8. Otherwise t
    // stays 0 and all keys go through dot_avx2. With dim 64 and length 10, two blocks cover keys 0
    // to 7 and the loop after them takes 8 and 9.
    if (dim % 8 == 0) {
        // Four keys at a time: independent accumulation chains instead of one long one.
        for (; t + 4 <= length; t += 4) {
            const float* k0 = key_rows[t] + offset;
            const float* k1 = key_rows[t + 1] + offset;
            const float* k2 = key_rows[t + 2] + offset;
            const float* k3 = key_rows[t + 3] + offset;
            __m256 s0 = _mm256_setzero_ps();
            __m256 s1 = _mm256_setzero_ps();
            __m256 s2 = _mm256_setzero_ps();
            __m256 s3 = _mm256_setzero_ps();
            for (std::size_t k = 0; k < dim; k += 8) {
                const __m256 q = _mm256_loadu_ps(query + k);
                s0 = _mm256_fmadd_ps(q, _mm256_loadu_ps(k0 + k), s0);
                s1 = _mm256_fmadd_ps(q, _mm256_loadu_ps(k1 + k), s1);
                s2 = _mm256_fmadd_ps(q, _mm256_loadu_ps(k2 + k), s2);
                s3 = _mm256_fmadd_ps(q, _mm256_loadu_ps(k3 + k), s3);
            }
            scores[t] = scale * horizontal_sum(s0);
            scores[t + 1] = scale * horizontal_sum(s1);
            scores[t + 2] = scale * horizontal_sum(s2);
            scores[t + 3] = scale * horizontal_sum(s3);
        }
    }
    for (; t < length; ++t)
        scores[t] = scale * dot_avx2(query, key_rows[t] + offset, dim);
    // The bias is added after scaling, so scale does not affect it, and before the softmax, so it
    // shifts the weights.
    if (bias != nullptr)
        for (t = 0; t < length; ++t)
            scores[t] += bias[t];
    // Subtracting the maximum makes the largest exponent 0, so for finite scores nothing overflows
    // and the sum is at least about 1, which rules out dividing by zero.
    const float inverse = 1.0f / exp_sum_avx2(scores, length, row_max_avx2(scores, length), scores);
    for (t = 0; t < length; ++t)
        scores[t] *= inverse;
    // The loop below accumulates into output, so it has to start from zero, and output must not
    // overlap the value rows.
    std::fill_n(output, dim, 0.0f);
    for (t = 0; t < length; ++t) {
        const float* value = value_rows[t] + offset;
        const __m256 factor = _mm256_set1_ps(scores[t]);
        std::size_t k = 0;
        for (; k + 8 <= dim; k += 8)
            _mm256_storeu_ps(output + k,
                             _mm256_fmadd_ps(factor, _mm256_loadu_ps(value + k), _mm256_loadu_ps(output + k)));
        for (; k < dim; ++k)
            output[k] += scores[t] * value[k];
    }
}

// Adds alpha * x to y in place, eight elements per step with a fused multiply-add, then one by one
// for the rest.
__attribute__((target("avx2,fma"))) void axpy_avx2(float alpha, const float* x, float* y, std::size_t size) {
    const __m256 factor = _mm256_set1_ps(alpha);
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8)
        _mm256_storeu_ps(y + k, _mm256_fmadd_ps(factor, _mm256_loadu_ps(x + k), _mm256_loadu_ps(y + k)));
    for (; k < size; ++k)
        y[k] += alpha * x[k];
}
#endif

// Four floats processed together (one SSE register on every x86-64 CPU).
typedef float Float4 __attribute__((vector_size(16)));

// memcpy lets the source have any float alignment; dereferencing a Float4 pointer would require 16
// bytes.
Float4 load4(const float* source) {
    Float4 value;
    std::memcpy(&value, source, sizeof(value));
    return value;
}

void store4(float* destination, Float4 value) {
    std::memcpy(destination, &value, sizeof(value));
}

float gelu_tanh(float x) {
    const float cube = x * x * x;
    const float inner = std::fma(0.044715f, cube, x) * 0.7978845608028654f;
    return 0.5f * x * (1.0f + std::tanh(inner));
}

float sigmoid(float x) {
    return 1.0f / (1.0f + std::exp(-x));
}

}  // namespace

// static_cast does not check that a code names an enumerator, so the range test must happen first
// and must change together with the accepted codes.
Activation activation_from_code(int code) {
    if (code < 0 || code > 6)
        throw std::invalid_argument("Unsupported activation code " + std::to_string(code));
    return static_cast<Activation>(code);
}

// Works in place, element by element, so the caller may pass a whole matrix as one run of rows *
// columns values. None returns without touching the data.
void apply_activation(Activation activation, float* values, std::size_t size) {
    switch (activation) {
    case Activation::None: return;
    case Activation::ReLU:
        for (std::size_t i = 0; i < size; ++i)
            values[i] = std::max(values[i], 0.0f);
        return;
    case Activation::GELUTanh:
        for (std::size_t i = 0; i < size; ++i)
            values[i] = gelu_tanh(values[i]);
        return;
    case Activation::Swish:
        for (std::size_t i = 0; i < size; ++i)
            values[i] = values[i] * sigmoid(values[i]);
        return;
    case Activation::GELU:
        for (std::size_t i = 0; i < size; ++i)
            values[i] = 0.5f * values[i] * (1.0f + std::erf(values[i] * 0.7071067811865476f));
        return;
    case Activation::GELUSigmoid:
        for (std::size_t i = 0; i < size; ++i)
            values[i] = values[i] * sigmoid(1.702f * values[i]);
        return;
    case Activation::Tanh:
        for (std::size_t i = 0; i < size; ++i)
            values[i] = std::tanh(values[i]);
        return;
    case Activation::Sigmoid:
        for (std::size_t i = 0; i < size; ++i)
            values[i] = sigmoid(values[i]);
        return;
    }
}

// Scales each row to zero mean and unit variance, then applies gamma and the optional beta. For
// the row 1, 3 the sum is 4 and the squares 10, so mean is 2, variance 10 / 2 - 4 = 1, and the
// normalized values are about -1 and 1.
void layer_norm(const float* input, std::size_t rows, std::size_t dim, const float* gamma, const float* beta,
                float epsilon, float* output) {
    for (std::size_t r = 0; r < rows; ++r) {
        const float* x = input + r * dim;
        // Double precision matters because the variance is a difference of two possibly large,
        // nearly equal numbers.
        double sum = 0;
        double squares = 0;
        for (std::size_t k = 0; k < dim; ++k) {
            sum += static_cast<double>(x[k]);
            squares += static_cast<double>(x[k]) * static_cast<double>(x[k]);
        }
        const double mean = sum / static_cast<double>(dim);
        // For a constant row rounding can push the difference slightly below zero; the clamp keeps
        // the square root from returning NaN when epsilon is tiny.
        const double variance = std::max(squares / static_cast<double>(dim) - mean * mean, 0.0);
        const auto inverse = static_cast<float>(1.0 / std::sqrt(variance + static_cast<double>(epsilon)));
        const auto mean_f = static_cast<float>(mean);
        float* y = output + r * dim;
        for (std::size_t k = 0; k < dim; ++k)
            y[k] = (x[k] - mean_f) * inverse * gamma[k] + (beta == nullptr ? 0.0f : beta[k]);
    }
}

// Divides each row by its root mean square without removing the mean. For 3, 4 the mean square is
// 12.5 and the root about 3.536, giving roughly 0.849 and 1.131 before gamma. With gamma_plus_one
// the stored gamma is a difference from 1, so a stored 0 leaves the value unscaled.
void rms_norm(const float* input, std::size_t rows, std::size_t dim, const float* gamma, bool gamma_plus_one,
              float epsilon, float* output) {
    for (std::size_t r = 0; r < rows; ++r) {
        const float* x = input + r * dim;
        double squares = 0;
        for (std::size_t k = 0; k < dim; ++k)
            squares += static_cast<double>(x[k]) * static_cast<double>(x[k]);
        const auto inverse =
            static_cast<float>(1.0 / std::sqrt(squares / static_cast<double>(dim) + static_cast<double>(epsilon)));
        float* y = output + r * dim;
        for (std::size_t k = 0; k < dim; ++k)
            y[k] = x[k] * inverse * (gamma_plus_one ? 1.0f + gamma[k] : gamma[k]);
    }
}

// Replaces each row by its softmax in place. Rows need at least one column, since the maximum is
// read from the row. For 1, 2, 3 the shifted values -2, -1, 0 give exponentials 0.135, 0.368, 1
// with sum 1.503, hence weights 0.090, 0.245, 0.665.
void softmax_rows(float* values, std::size_t rows, std::size_t cols) {
#ifdef HALVORA_HAS_AVX2_KERNELS
    if (use_avx2()) {
        for (std::size_t r = 0; r < rows; ++r) {
            float* row = values + r * cols;
            const float inverse = 1.0f / exp_sum_avx2(row, cols, row_max_avx2(row, cols), row);
            for (std::size_t k = 0; k < cols; ++k)
                row[k] *= inverse;
        }
        return;
    }
#endif
    for (std::size_t r = 0; r < rows; ++r) {
        float* row = values + r * cols;
        const float maximum = *std::max_element(row, row + cols);
        float sum = 0;
        for (std::size_t k = 0; k < cols; ++k) {
            row[k] = std::exp(row[k] - maximum);
            sum += row[k];
        }
        const float inverse = 1.0f / sum;
        for (std::size_t k = 0; k < cols; ++k)
            row[k] *= inverse;
    }
}

// Returns the number that turns any value of the row into its log-probability when added to it,
// leaving the row unchanged. This lets a caller convert just the entries it needs. For the row 0,
// 0 the maximum is 0 and the sum 2, so the offset is -0.693 and both entries become log 0.5. The
// row must not be empty.
float log_softmax_offset(const float* row, std::size_t cols) {
#ifdef HALVORA_HAS_AVX2_KERNELS
    if (use_avx2()) {
        const float maximum = row_max_avx2(row, cols);
        return -maximum - std::log(exp_sum_avx2(row, cols, maximum, nullptr));
    }
#endif
    const float maximum = *std::max_element(row, row + cols);
    // Summing in double limits the rounding error that builds up when a row has many small terms.
    double sum = 0;
    for (std::size_t k = 0; k < cols; ++k)
        sum += static_cast<double>(std::exp(row[k] - maximum));
    return -maximum - std::log(static_cast<float>(sum));
}

void attend_gathered(const float* query, const float* const* key_rows, const float* const* value_rows,
                     std::size_t offset, std::size_t length, std::size_t dim, float scale, const float* bias,
                     float* scores, float* output) {
#ifdef HALVORA_HAS_AVX2_KERNELS
    if (use_avx2()) {
        attend_gathered_avx2(query, key_rows, value_rows, offset, length, dim, scale, bias, scores, output);
        return;
    }
#endif
    // Portable version of the same steps, built from dot, softmax_rows and axpy.
    for (std::size_t t = 0; t < length; ++t)
        scores[t] = scale * dot(query, key_rows[t] + offset, dim) + (bias != nullptr ? bias[t] : 0.0f);
    softmax_rows(scores, 1, length);
    std::fill_n(output, dim, 0.0f);
    for (std::size_t t = 0; t < length; ++t)
        axpy(scores[t], value_rows[t] + offset, output, dim);
}

float dot(const float* a, const float* b, std::size_t size) {
#ifdef HALVORA_HAS_AVX2_KERNELS
    if (use_avx2())
        return dot_avx2(a, b, size);
#endif
    // Two independent sums of four lanes let the additions overlap instead of waiting on one
    // another. With size 19 the loop covers 16 elements and the scalar tail adds 3.
    Float4 first = {0, 0, 0, 0};
    Float4 second = {0, 0, 0, 0};
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        first += load4(a + k) * load4(b + k);
        second += load4(a + k + 4) * load4(b + k + 4);
    }
    const Float4 total = first + second;
    float sum = 0;
    for (int lane = 0; lane < 4; ++lane)
        sum += total[lane];
    for (; k < size; ++k)
        sum += a[k] * b[k];
    return sum;
}

void axpy(float alpha, const float* x, float* y, std::size_t size) {
#ifdef HALVORA_HAS_AVX2_KERNELS
    if (use_avx2()) {
        axpy_avx2(alpha, x, y, size);
        return;
    }
#endif
    std::size_t k = 0;
    const Float4 factor = {alpha, alpha, alpha, alpha};
    // Loading both operands before storing allows x and y to be the same array, though not arrays
    // that partly overlap.
    for (; k + 4 <= size; k += 4)
        store4(y + k, load4(y + k) + factor * load4(x + k));
    for (; k < size; ++k)
        y[k] += alpha * x[k];
}

}  // namespace ctranslate2::engine

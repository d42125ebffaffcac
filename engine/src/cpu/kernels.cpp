/*
 * Scalar float32 code for activations, layer and RMS normalization, softmax and attention over
 * gathered rows. Activations and softmax overwrite their buffer, while the norms write to a
 * separate output pointer. The maxima, exponentials, dot products and weighted sums go through the
 * table from vector_kernels(), and attend_gathered chains those calls with softmax_rows in a fixed
 * order.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "cpu/cpu_isa.h"
#include "cpu/kernels.h"

namespace ctranslate2::engine {
namespace {

// tanh as the reference engine's x86 kernels evaluate it: a rational approximation (odd degree 13 over even
// degree 6, with fused multiply-adds) on the input clamped to +-7.9053, and the input itself below 4e-4. It
// differs from std::tanh in the last bits, and under int8 a last-bit difference before an activation
// quantization moves whole quantization steps.
float reference_tanh(float a) {
    const float x = std::clamp(a, -7.90531110763549805f, 7.90531110763549805f);
    // Near zero the quotient below tends to x times the ratio of the two constant terms, which is
    // almost exactly 1, so returning x joins it smoothly.
    if (std::fabs(a) < 0.0004f)
        return x;
    const float x2 = x * x;
    // Horner steps from the highest power down. Each fused multiply-add rounds once, so regrouping
    // them or splitting one into a multiply and an add can change the last bits.
    float p = std::fma(x2, -2.76076847742355e-16f, 2.00018790482477e-13f);
    p = std::fma(x2, p, -8.60467152213735e-11f);
    p = std::fma(x2, p, 5.12229709037114e-08f);
    p = std::fma(x2, p, 1.48572235717979e-05f);
    p = std::fma(x2, p, 6.37261928875436e-04f);
    p = std::fma(x2, p, 4.89352455891786e-03f);
    p = x * p;
    // Every coefficient is positive and x2 is not negative, so q stays above zero and the division
    // is always defined.
    float q = std::fma(x2, 1.19825839466702e-06f, 1.18534705686654e-04f);
    q = std::fma(x2, q, 2.26843463243900e-03f);
    q = std::fma(x2, q, 4.89352518554385e-03f);
    return p / q;
}

// The constant 0.79788 is sqrt(2 / pi). For x = 1, inner is 1.044715 * 0.79788 = 0.8336, its tanh
// 0.6824 and the result 0.8412.
float gelu_tanh(float x) {
    const float cube = x * x * x;
    const float inner = std::fma(0.044715f, cube, x) * 0.7978845608028654f;
    return 0.5f * x * (1.0f + reference_tanh(inner));
}

// For a large negative x the exponential overflows to infinity and the quotient becomes 0, the
// correct limit.
float sigmoid(float x) {
    return 1.0f / (1.0f + std::exp(-x));
}

}  // namespace

Activation activation_from_code(int code) {
    // Checked before the cast because the switch in apply_activation has no default: a value that
    // matches no case would silently leave the buffer unchanged.
    if (code < 0 || code > 6)
        throw std::invalid_argument("Unsupported activation code " + std::to_string(code));
    return static_cast<Activation>(code);
}

void apply_activation(Activation activation, float* values, std::size_t size) {
    switch (activation) {
    case Activation::None: return;
    // The value comes first in std::max so that a NaN stays NaN; with the arguments swapped it
    // would turn into 0.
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
    // The erf form of GELU, where 0.70710678 is 1 / sqrt(2).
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

namespace {

// The sums of x and of x^2 in double for Rows rows side by side: each row's sums are added in the same order as
// one row alone would add them, and the rows' independent chains of additions overlap instead of each waiting
// on its own previous addition.
template <std::size_t Rows>
void row_sums(const float* input, std::size_t dim, double* sums, double* squares) {
    double sum[Rows] = {};
    double square[Rows] = {};
    for (std::size_t k = 0; k < dim; ++k)
        for (std::size_t r = 0; r < Rows; ++r) {
            // Widened before squaring: the product of two 24-bit significands fits in a double, so
            // x * x is exact and only the additions round.
            const auto x = static_cast<double>(input[r * dim + k]);
            sum[r] += x;
            square[r] += x * x;
        }
    std::copy_n(sum, Rows, sums);
    std::copy_n(square, Rows, squares);
}

}  // namespace

void layer_norm(const float* input, std::size_t rows, std::size_t dim, const float* gamma, const float* beta,
                float epsilon, float* output) {
    constexpr std::size_t group = 4;
    // Six rows run as one group of four and two single rows. A group's sums are complete before
    // any of its output is written.
    for (std::size_t first = 0; first < rows; first += group) {
        double sums[group];
        double squares[group];
        const std::size_t count = std::min(group, rows - first);
        if (count == group)
            row_sums<group>(input + first * dim, dim, sums, squares);
        else
            for (std::size_t r = 0; r < count; ++r)
                row_sums<1>(input + (first + r) * dim, dim, sums + r, squares + r);
        for (std::size_t r = first; r < first + count; ++r) {
            const float* x = input + r * dim;
            const double mean = sums[r - first] / static_cast<double>(dim);
            // Mean of squares minus squared mean: the row {1, 3} has sums 4 and 10, so mean 2 and
            // variance 5 - 4 = 1. Rounding can push a nearly constant row slightly below zero,
            // which the clamp stops before the square root.
            const double variance = std::max(squares[r - first] / static_cast<double>(dim) - mean * mean, 0.0);
            const auto inverse = static_cast<float>(1.0 / std::sqrt(variance + static_cast<double>(epsilon)));
            const auto mean_f = static_cast<float>(mean);
            float* y = output + r * dim;
            // gamma is required, while a null beta means no shift.
            for (std::size_t k = 0; k < dim; ++k)
                y[k] = (x[k] - mean_f) * inverse * gamma[k] + (beta == nullptr ? 0.0f : beta[k]);
        }
    }
}

void rms_norm(const float* input, std::size_t rows, std::size_t dim, const float* gamma, bool gamma_plus_one,
              float epsilon, float* output) {
    for (std::size_t r = 0; r < rows; ++r) {
        const float* x = input + r * dim;
        double squares = 0;
        for (std::size_t k = 0; k < dim; ++k)
            squares += static_cast<double>(x[k]) * static_cast<double>(x[k]);
        // No mean is subtracted. The row {3, 4} has squares 25, so with a negligible epsilon
        // inverse is 1 / sqrt(12.5) = 0.283. A positive epsilon keeps an all-zero row finite.
        const auto inverse =
            static_cast<float>(1.0 / std::sqrt(squares / static_cast<double>(dim) + static_cast<double>(epsilon)));
        float* y = output + r * dim;
        // With gamma_plus_one the weights are offsets from 1, so a gamma of 0 leaves the
        // normalized value unscaled.
        for (std::size_t k = 0; k < dim; ++k)
            y[k] = x[k] * inverse * (gamma_plus_one ? 1.0f + gamma[k] : gamma[k]);
    }
}

void softmax_rows(float* values, std::size_t rows, std::size_t cols) {
    const VectorKernels& kernels = vector_kernels();
    for (std::size_t r = 0; r < rows; ++r) {
        float* row = values + r * cols;
        // row_max is evaluated as an argument, hence before exp_sum overwrites the row with its
        // exponentials. Taking these relative to the maximum keeps large inputs from overflowing.
        const float inverse = 1.0f / kernels.exp_sum(row, cols, kernels.row_max(row, cols), row);
        for (std::size_t k = 0; k < cols; ++k)
            row[k] *= inverse;
    }
}

// Returns the term to add to a value of the row to get its log-probability, leaving the row
// unchanged. For {0, 0} the maximum is 0 and the sum 2, so the offset is -0.693.
float log_softmax_offset(const float* row, std::size_t cols) {
    const VectorKernels& kernels = vector_kernels();
    const float maximum = kernels.row_max(row, cols);
    return -maximum - std::log(kernels.exp_sum(row, cols, maximum, nullptr));
}

void attend_gathered(const float* query, const float* const* key_rows, const float* const* value_rows,
                     std::size_t offset, std::size_t length, std::size_t dim, float scale, const float* bias,
                     float* scores, float* output) {
    const VectorKernels& kernels = vector_kernels();
    kernels.scaled_dots(query, key_rows, offset, length, dim, scale, scores);
    // The bias joins the scaled scores before the softmax, so a very negative entry drives that
    // position's weight towards 0.
    if (bias != nullptr)
        for (std::size_t t = 0; t < length; ++t)
            scores[t] += bias[t];
    softmax_rows(scores, 1, length);
    // scores must hold length floats. It now contains the softmax weights, which also remain there
    // for the caller.
    kernels.weighted_rows(scores, value_rows, offset, length, dim, output);
}

}  // namespace ctranslate2::engine

#pragma once

#include <cstddef>

namespace ctranslate2::engine {

enum class Activation { ReLU = 0, GELUTanh = 1, Swish = 2, GELU = 3, GELUSigmoid = 4, Tanh = 5, Sigmoid = 6, None };

Activation activation_from_code(int code);
void apply_activation(Activation activation, float* values, std::size_t size);

// y = (x - mean) / sqrt(var + epsilon) * gamma + beta per row of width dim.
void layer_norm(const float* input, std::size_t rows, std::size_t dim, const float* gamma, const float* beta,
                float epsilon, float* output);
// y = x / sqrt(mean(x^2) + epsilon) * gamma (or * (1 + gamma)) per row.
void rms_norm(const float* input, std::size_t rows, std::size_t dim, const float* gamma, bool gamma_plus_one,
              float epsilon, float* output);

// In-place softmax of each row (max subtracted, exponentials multiplied by the inverse of their sum).
void softmax_rows(float* values, std::size_t rows, std::size_t cols);
// The constant c with log_softmax(x) = fl(x + c) for one row: c = -max - log(sum(exp(x - max))).
float log_softmax_offset(const float* row, std::size_t cols);

// Decoder self-attention of one query over keys and values gathered from per-step rows:
// scores[t] = scale * query . (rows[t] + offset)[0..dim), then softmax, and
// output = sum_t p[t] * (value_rows[t] + offset)[0..dim). bias (per key) may be null.
void attend_gathered(const float* query, const float* const* key_rows, const float* const* value_rows,
                     std::size_t offset, std::size_t length, std::size_t dim, float scale, const float* bias,
                     float* scores, float* output);

}  // namespace ctranslate2::engine

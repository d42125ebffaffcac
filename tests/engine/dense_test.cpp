// Int8 linear layers end to end, on the kernels the process runs (the suite repeats this test at each limit of
// HALVORA_ENGINE_CPU_ISA): activations quantized and marked, integer products with the weights' compensation in
// blocks of columns on a pool, dequantization and bias, against the same formulas in plain integer arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "cpu/packed_int8.h"
#include "cpu/quantization.h"
#include "layers/dense.h"
#include "tensor.h"
#include "thread_pool.h"

namespace engine = ctranslate2::engine;

namespace {

// Which activation rows a case holds.
enum class Rows {
    mixed,        // signed values, rows of +-1 (every activation +-127), a zero row, rows after a ReLU
    nonnegative,  // only rows after a ReLU: the AVX2 kernel's unsigned path for whole blocks of rows
};

struct DenseCase {
    std::size_t rows;
    std::size_t out;
    std::size_t in;
    std::size_t threads;
    Rows kind;
};

void PrintTo(const DenseCase& c, std::ostream* out) {
    *out << c.rows << " rows, " << c.in << " -> " << c.out << ", " << c.threads << " threads"
         << (c.kind == Rows::nonnegative ? ", nonnegative" : "");
}

std::vector<float> activation_rows(const DenseCase& c, std::mt19937& generator) {
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::bernoulli_distribution negative(0.5);
    std::vector<float> input(c.rows * c.in);
    for (std::size_t r = 0; r < c.rows; ++r) {
        const std::size_t pattern = c.kind == Rows::nonnegative ? 0 : r % 4;
        if (r == 3 && pattern == 3)
            continue;  // the zero row
        for (std::size_t i = 0; i < c.in; ++i) {
            const float x = value(generator);
            input[r * c.in + i] = pattern == 0 ? std::fabs(x) : pattern == 1 ? (negative(generator) ? -1.0f : 1.0f) : x;
        }
    }
    return input;
}

// The layer's output from the quantization formulas (quantization.h), with exact integer products.
std::vector<float> reference_output(const std::vector<float>& input, const std::vector<std::int8_t>& weight,
                                    const std::vector<float>& weight_scales, const std::vector<float>& bias,
                                    const DenseCase& c) {
    std::vector<float> output(c.rows * c.out);
    std::vector<int> activations(c.in);
    for (std::size_t r = 0; r < c.rows; ++r) {
        const float* row = input.data() + r * c.in;
        float amax = 0.0f;
        for (std::size_t i = 0; i < c.in; ++i)
            amax = std::max(amax, std::fabs(row[i]));
        const float scale = amax > 0.0f ? 127.0f / amax : 1.0f;
        for (std::size_t i = 0; i < c.in; ++i)
            activations[i] = static_cast<int>(std::nearbyint(std::fma(row[i], scale, 128.0f))) - 128;
        const float inverse_scale = 1.0f / scale;
        for (std::size_t j = 0; j < c.out; ++j) {
            std::int64_t sum = 0;
            for (std::size_t i = 0; i < c.in; ++i)
                sum += std::int64_t{activations[i]} * weight[j * c.in + i];
            const float product = static_cast<float>(sum) * inverse_scale;
            output[r * c.out + j] = product / weight_scales[j] + bias[j];
        }
    }
    return output;
}

class DenseInt8Test : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DenseInt8Test, OutputIsTheExactProductOfTheQuantizedOperandsDequantized) {
    const DenseCase c = GetParam();
    std::mt19937 generator(static_cast<unsigned>(c.rows * 7919 + c.out * 131 + c.in));
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> float_weight(c.out * c.in);
    for (auto& w : float_weight)
        w = value(generator);
    std::vector<float> bias(c.out);
    for (auto& b : bias)
        b = value(generator);

    std::vector<std::int8_t> weight(c.out * c.in);
    std::vector<float> weight_scales(c.out);
    engine::quantize_weight_rows(float_weight.data(), c.out, c.in, true, weight.data(), weight_scales.data());
    auto packed = engine::Tensor::make(engine::DataType::Int8, {c.out, c.in});
    std::copy(weight.begin(), weight.end(), packed.data<std::int8_t>());
    engine::pack_int8_tensor(packed);
    auto compensation = engine::Tensor::make(engine::DataType::Int32, {engine::weight_compensation_size(c.out)});
    engine::weight_compensation(packed.data<std::int8_t>(), c.out, c.in, compensation.data<std::int32_t>());
    auto scales = engine::Tensor::make(engine::DataType::Float32, {c.out});
    std::copy(weight_scales.begin(), weight_scales.end(), scales.data<float>());
    auto bias_tensor = engine::Tensor::make(engine::DataType::Float32, {c.out});
    std::copy(bias.begin(), bias.end(), bias_tensor.data<float>());

    engine::DenseWeights layer;
    layer.weight = std::make_shared<const engine::Tensor>(std::move(packed));
    layer.compensation = std::make_shared<const engine::Tensor>(std::move(compensation));
    layer.scale = std::make_shared<const engine::Tensor>(std::move(scales));
    layer.bias = std::make_shared<const engine::Tensor>(std::move(bias_tensor));
    layer.out = c.out;
    layer.in = c.in;

    // The scratch last served a wider layer: stale bytes past each row's depth (-128 as signed bytes, 128 as
    // unsigned ones), stale scales, and stale marks of rows that needed no care (no pair of quads beyond 16 bits,
    // no negative byte), which the AVX2 kernel would trust: the layer must overwrite them or multiply by zeros.
    engine::DenseScratch scratch;
    scratch.quantized.assign(c.rows * 4 * engine::packed_int8_quads(c.in + 2048), 0x80);
    scratch.row_marks.assign(c.rows * engine::int8_row_mark_words(c.in + 2048) + 1, 0);
    scratch.row_scales.assign(c.rows + 1, -3.0f);
    engine::ThreadPool pool(c.threads);

    const std::vector<float> input = activation_rows(c, generator);
    std::vector<float> output(c.rows * c.out, -1.0f);
    engine::dense_forward(layer, input.data(), c.rows, output.data(), scratch, pool);
    const std::vector<float> expected = reference_output(input, weight, weight_scales, bias, c);
    EXPECT_EQ(output, expected);

    // With a ReLU and a residual added in place (the output buffer is the residual), as a feed-forward block ends.
    std::vector<float> states(c.rows * c.out);
    for (auto& s : states)
        s = value(generator);
    std::vector<float> expected_states(states.size());
    for (std::size_t i = 0; i < states.size(); ++i)
        expected_states[i] = states[i] + std::max(expected[i], 0.0f);
    engine::dense_forward(layer, input.data(), c.rows, states.data(), scratch, pool, engine::Activation::ReLU,
                          states.data());
    EXPECT_EQ(states, expected_states);
}

// Depths around the quad (4) and the AVX2 pair of quads (8), widths around the panel (16) and the tile of four
// panels (64), rows around the kernels' blocks of rows, and pools of 1 to 4 threads; the last three hold enough
// values that their rows are quantized and marked in blocks on the pool.
INSTANTIATE_TEST_SUITE_P(Shapes, DenseInt8Test,
                         ::testing::Values(DenseCase{1, 1, 1, 1, Rows::mixed}, DenseCase{3, 37, 13, 2, Rows::mixed},
                                           DenseCase{7, 65, 3, 3, Rows::mixed}, DenseCase{13, 130, 515, 2, Rows::mixed},
                                           DenseCase{17, 80, 1027, 3, Rows::mixed},
                                           DenseCase{9, 48, 2051, 2, Rows::mixed},
                                           DenseCase{40, 48, 70, 4, Rows::mixed}, DenseCase{2, 64, 64, 1, Rows::mixed},
                                           DenseCase{8, 96, 201, 2, Rows::nonnegative},
                                           DenseCase{1, 200, 260, 1, Rows::nonnegative},
                                           DenseCase{33, 70, 1100, 2, Rows::mixed},
                                           DenseCase{37, 40, 2051, 3, Rows::mixed},
                                           DenseCase{32, 100, 1024, 2, Rows::nonnegative}));

}  // namespace

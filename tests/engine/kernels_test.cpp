// The portable and AVX2 vector kernels against each other (on a CPU without AVX2 both are the portable ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/cpu_isa.h"
#include "cpu/kernels.h"
#include "models/transformer_weights.h"
#include "thread_pool.h"

namespace engine = ctranslate2::engine;

namespace {

// The generator is seeded explicitly, so a given size and seed repeat the same values on every run
// with the same standard library. Tests pass different seeds to get unrelated operands. Values are
// centred on zero with standard deviation spread, so both signs occur.
std::vector<float> random_values(std::size_t size, unsigned seed, float spread = 4.0f) {
    std::mt19937 generator(seed);
    std::normal_distribution<float> distribution(0.0f, spread);
    std::vector<float> values(size);
    for (float& value : values)
        value = distribution(generator);
    return values;
}

// The parameter is a vector length in the first two tests; the gathered-row tests fold it into a
// row count. The fixture holds references, not copies, to the two kernel tables.
class KernelsTest : public ::testing::TestWithParam<std::size_t> {
protected:
    const engine::VectorKernels& generic_ = engine::vector_kernels(engine::CpuIsa::generic);
    const engine::VectorKernels& avx2_ = engine::vector_kernels(engine::CpuIsa::avx2);
};

TEST_P(KernelsTest, ReductionsAgree) {
    const std::size_t size = GetParam();
    const auto a = random_values(size, 1);
    const auto b = random_values(size, 2);
    EXPECT_EQ(generic_.row_max(a.data(), size), avx2_.row_max(a.data(), size));
    EXPECT_EQ(generic_.abs_max(a.data(), size), avx2_.abs_max(a.data(), size));
    // Both results must be equal numbers, not merely both NaN, because NaN never compares equal to
    // itself. The NaN sits in the middle: index 50 for size 100, and the only element for size 1.
    auto with_nan = a;
    with_nan[size / 2] = std::nanf("");
    EXPECT_EQ(generic_.abs_max(with_nan.data(), size), avx2_.abs_max(with_nan.data(), size));
    const float dot = generic_.dot(a.data(), b.data(), size);
    // The two sums may add in different orders, so the allowed gap grows with the result and with
    // the square root of the length. A dot of 9 over 100 values allows 1e-5 * 10 * 10 = 0.001.
    EXPECT_NEAR(dot, avx2_.dot(a.data(), b.data(), size),
                1e-5f * (1.0f + std::fabs(dot)) * std::sqrt(static_cast<float>(size)));
    const float shift = generic_.row_max(a.data(), size);
    std::vector<float> generic_exp(size);
    std::vector<float> avx2_exp(size);
    const float sum = generic_.exp_sum(a.data(), size, shift, generic_exp.data());
    // This tolerance is purely relative, here and per element below: where the portable result is
    // 0, the AVX2 one must be exactly 0 too.
    EXPECT_NEAR(sum, avx2_.exp_sum(a.data(), size, shift, avx2_exp.data()), 2e-6f * sum);
    // A null output asks for the sum alone, which must not change by a single bit.
    EXPECT_EQ(sum, generic_.exp_sum(a.data(), size, shift, nullptr));
    for (std::size_t k = 0; k < size; ++k)
        ASSERT_NEAR(generic_exp[k], avx2_exp[k], 2e-6f * generic_exp[k]) << k;
}

TEST_P(KernelsTest, ElementwiseKernelsAgree) {
    const std::size_t size = GetParam();

    // Activation quantization must round identically: values exactly halfway between two integers included.
    auto row = random_values(size, 5, 40.0f);
    // Every fifth value becomes an exact half: k = 0 gives -99.5, k = 195 gives 95.5, and k = 200
    // wraps back to -99.5. The scale of 1 keeps them exact halves. The cast to int comes before
    // the subtraction, which would wrap around in an unsigned type.
    for (std::size_t k = 0; k < size; k += 5)
        row[k] = static_cast<float>(static_cast<int>(k % 200) - 100) + 0.5f;
    // The AVX2 set stores them as signed bytes (top bit flipped), the sets with VNNI as unsigned ones.
    std::vector<std::uint8_t> generic_q(size);
    generic_.quantize_shifted(row.data(), size, 1.0f, generic_q.data());
    for (const auto isa : {engine::CpuIsa::avx2, engine::CpuIsa::avx_vnni}) {
        const engine::VectorKernels& kernels = engine::vector_kernels(isa);
        std::vector<std::uint8_t> expected = generic_q;
        // The flag is read from the table actually returned, which may belong to another
        // instruction set when the CPU lacks the one asked for. Flipping the top bit equals
        // subtracting 128 and reading the byte as signed: 200 becomes 72, and 1 becomes -127.
        if (kernels.int8_tile_signed)
            for (auto& byte : expected)
                byte ^= 0x80;
        std::vector<std::uint8_t> quantized(size);
        kernels.quantize_shifted(row.data(), size, 1.0f, quantized.data());
        EXPECT_EQ(quantized, expected) << engine::cpu_isa_name(isa);
    }
}

TEST_P(KernelsTest, GatheredDotsAgree) {
    const std::size_t dim = 64;
    // Sizes 1, 7, 8, 9 and 64 give 2, 8, 9, 10 and 15 rows; 100 and 32000 both give a single row.
    const std::size_t length = GetParam() % 50 + 1;
    const auto query = random_values(dim, 6);
    const auto keys = random_values((length + 1) * dim * 2, 7);
    std::vector<const float*> rows(length);
    for (std::size_t t = 0; t < length; ++t)
        rows[t] = keys.data() + t * 2 * dim;
    std::vector<float> generic_scores(length);
    std::vector<float> avx2_scores(length);
    generic_.scaled_dots(query.data(), rows.data(), dim, length, dim, 0.125f, generic_scores.data());
    avx2_.scaled_dots(query.data(), rows.data(), dim, length, dim, 0.125f, avx2_scores.data());
    for (std::size_t t = 0; t < length; ++t)
        ASSERT_NEAR(generic_scores[t], avx2_scores[t], 1e-4f * (1.0f + std::fabs(generic_scores[t]))) << t;
}

// Weighted sums of gathered rows, for widths with whole blocks of 32 and 8 values and a remainder.
TEST_P(KernelsTest, WeightedRowsAgree) {
    const std::size_t length = GetParam() % 50 + 1;
    // 64 is two blocks of 32, 72 adds one block of 8, and 7 is remainder only.
    for (const std::size_t dim : {std::size_t{64}, std::size_t{72}, std::size_t{7}}) {
        const auto weights = random_values(length, 8, 0.5f);
        // Rows start 2 * dim floats apart and the kernels read the second half of each, from
        // offset dim. A kernel that ignored the offset or assumed adjacent rows would pick up
        // other values.
        const auto values = random_values((length + 1) * dim * 2, 9);
        std::vector<const float*> rows(length);
        for (std::size_t t = 0; t < length; ++t)
            rows[t] = values.data() + t * 2 * dim;
        // The -1 prefill exposes a kernel that adds to the output instead of overwriting it.
        std::vector<float> generic_output(dim, -1.0f);
        std::vector<float> avx2_output(dim, -1.0f);
        generic_.weighted_rows(weights.data(), rows.data(), dim, length, dim, generic_output.data());
        avx2_.weighted_rows(weights.data(), rows.data(), dim, length, dim, avx2_output.data());
        for (std::size_t k = 0; k < dim; ++k) {
            float expected = 0.0f;
            for (std::size_t t = 0; t < length; ++t)
                expected += weights[t] * rows[t][dim + k];
            ASSERT_NEAR(generic_output[k], expected, 1e-4f * (1.0f + std::fabs(expected))) << dim << " " << k;
            ASSERT_NEAR(avx2_output[k], expected, 1e-4f * (1.0f + std::fabs(expected))) << dim << " " << k;
        }
    }
}

// Sizes must be at least 1, since ReductionsAgree writes to element size / 2.
INSTANTIATE_TEST_SUITE_P(Sizes, KernelsTest, ::testing::Values(1, 7, 8, 9, 64, 100, 32000));

// layer_norm sums several rows side by side; each row must come out bit for bit as the row normalized alone,
// its sums added in order in double, for any number of rows (whole groups and a remainder) and with or without a
// beta. The rows mix magnitudes so that the order of the additions shows in the sums' last bits.
TEST(LayerNormTest, RowsNormalizedTogetherEqualEachRowAlone) {
    const std::size_t dim = 1000;
    for (const std::size_t rows : {1u, 3u, 4u, 5u, 9u, 32u}) {
        for (const bool with_beta : {false, true}) {
            auto input = random_values(rows * dim, 11 + static_cast<unsigned>(rows), 3.0f);
            // The step runs across row boundaries, and 1000 is not a multiple of 7, so the
            // enlarged columns differ between neighbouring rows: they start at column 0 in row 0,
            // 1 in row 1 and 2 in row 2.
            for (std::size_t i = 0; i < input.size(); i += 7)
                input[i] *= 1e4f;
            const auto gamma = random_values(dim, 12);
            const auto beta = random_values(dim, 13);
            const float* beta_data = with_beta ? beta.data() : nullptr;
            std::vector<float> together(rows * dim);
            engine::layer_norm(input.data(), rows, dim, gamma.data(), beta_data, 1e-5f, together.data());
            for (std::size_t r = 0; r < rows; ++r) {
                double sum = 0;
                double squares = 0;
                for (std::size_t k = 0; k < dim; ++k) {
                    sum += static_cast<double>(input[r * dim + k]);
                    squares += static_cast<double>(input[r * dim + k]) * static_cast<double>(input[r * dim + k]);
                }
                const double mean = sum / static_cast<double>(dim);
                // Rounding can leave the difference slightly below zero when a row is nearly
                // constant, hence the clamp before the square root.
                const double variance = std::max(squares / static_cast<double>(dim) - mean * mean, 0.0);
                const auto inverse = static_cast<float>(1.0 / std::sqrt(variance + 1e-5));
                for (std::size_t k = 0; k < dim; ++k) {
                    // The comparison is exact, so the order of operations is part of the contract:
                    // the mean is rounded to float before the subtraction, then come the inverse,
                    // gamma and beta. Regrouping the factors could change the last bit.
                    const float expected = (input[r * dim + k] - static_cast<float>(mean)) * inverse * gamma[k] +
                                           (with_beta ? beta[k] : 0.0f);
                    ASSERT_EQ(together[r * dim + k], expected) << "rows " << rows << ", row " << r << ", column " << k;
                }
            }
            // The same rows one call each.
            for (std::size_t r = 0; r < rows; ++r) {
                std::vector<float> alone(dim);
                engine::layer_norm(input.data() + r * dim, 1, dim, gamma.data(), beta_data, 1e-5f, alone.data());
                ASSERT_EQ(alone, std::vector<float>(together.begin() + static_cast<std::ptrdiff_t>(r * dim),
                                                    together.begin() + static_cast<std::ptrdiff_t>((r + 1) * dim)))
                    << "rows " << rows << ", row " << r;
            }
        }
    }
}

// A norm over many rows runs in blocks on a pool; the rows must come out as on the caller alone, for LayerNorm
// and RMSNorm, at row counts that end in a partial group of four.
TEST(LayerNormTest, NormOnAPoolEqualsTheNormOnTheCaller) {
    const std::size_t dim = 1024;
    auto tensor = [&](unsigned seed) {
        auto values = random_values(dim, seed);
        auto made = engine::Tensor::make(engine::DataType::Float32, {dim});
        std::copy(values.begin(), values.end(), made.data<float>());
        return std::make_shared<const engine::Tensor>(std::move(made));
    };
    for (const bool layer : {true, false}) {
        engine::NormWeights norm;
        norm.gamma = tensor(21);
        // Leaving beta unset is what selects the RMSNorm case.
        if (layer)
            norm.beta = tensor(22);
        for (const std::size_t threads : {2u, 3u}) {
            engine::ThreadPool pool(threads);
            // In groups of four, 32 rows leave no remainder, 37 leave one row and 70 leave two.
            for (const std::size_t rows : {32u, 37u, 70u}) {
                const auto input = random_values(rows * dim, 23 + static_cast<unsigned>(rows));
                std::vector<float> alone(rows * dim);
                // The buffers start with different contents, so a row that no block wrote shows up
                // as a mismatch.
                std::vector<float> pooled(rows * dim, -1.0f);
                norm.apply(input.data(), rows, alone.data());
                norm.apply(input.data(), rows, pooled.data(), pool);
                EXPECT_EQ(pooled, alone) << (layer ? "LayerNorm, " : "RMSNorm, ") << rows << " rows, " << threads
                                         << " threads";
            }
        }
    }
}

// The environment of the test process decides which branch runs, so one run covers only one of
// them. Comparing addresses requires vector_kernels to return the same table object on each call
// for an instruction set.
TEST(CpuIsaTest, TheEnvironmentSwitchForcesThePortableKernels) {
    const char* forced = std::getenv("HALVORA_ENGINE_CPU_ISA");
    if (forced != nullptr && std::string_view(forced) == "generic") {
        EXPECT_EQ(engine::cpu_isa(), engine::CpuIsa::generic);
        EXPECT_EQ(&engine::vector_kernels(), &engine::vector_kernels(engine::CpuIsa::generic));
    } else {
        EXPECT_EQ(&engine::vector_kernels(), &engine::vector_kernels(engine::cpu_isa()));
    }
}

TEST(CpuIsaTest, EveryNameOfTheEnvironmentSwitchSetsItsLimitAndOthersAreRefused) {
    EXPECT_EQ(engine::cpu_isa_limit(""), engine::CpuIsa::avx512_amx);
    for (const auto isa :
         {engine::CpuIsa::generic, engine::CpuIsa::avx2, engine::CpuIsa::avx_vnni, engine::CpuIsa::avx512_vnni})
        EXPECT_EQ(engine::cpu_isa_limit(engine::cpu_isa_name(isa)), isa) << engine::cpu_isa_name(isa);
    // Matching is exact: upper case and a trailing space are refused. So is avx512_amx, which is
    // why the loop above leaves that value out.
    for (const char* name : {"AVX2", "avx512_amx", "portable", "avx2 "}) {
        try {
            engine::cpu_isa_limit(name);
            // ADD_FAILURE records the failure without throwing, so the handler below sees only
            // what cpu_isa_limit throws. The whole message is compared, so changing its wording or
            // the accepted names means updating this test.
            ADD_FAILURE() << name << " accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("Invalid CPU ISA: ") + name +
                          " (HALVORA_ENGINE_CPU_ISA accepts generic, avx2, avx_vnni or avx512_vnni)");
        }
    }
}

}  // namespace

// INT8 formulas on known values: weight and activation quantization, compensation.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cpu/cpu_isa.h"
#include "cpu/packed_int8.h"
#include "cpu/quantization.h"

namespace halvora::engine_test {
namespace {

namespace engine = ctranslate2::engine;

// On a CPU without one of them, its kernels are those of AVX2 or the portable ones.
constexpr engine::CpuIsa kEveryIsa[] = {engine::CpuIsa::generic, engine::CpuIsa::avx2, engine::CpuIsa::avx_vnni,
                                        engine::CpuIsa::avx512_vnni, engine::CpuIsa::avx512_amx};

// The scale of a row is 127 over its largest absolute value, so that value lands on 127 or -127.
// The fourth argument of quantize_weight_rows picks the rounding, and both modes run on the same
// weights.
TEST(QuantizationTest, WeightRowsUseScale127OverTheirMaximumAndRoundHalfToEven) {
    const std::vector<float> weight = {0.5f,  -1.0f,  0.25f,   // scale 127: 63.5 -> 64, -127, 31.75 -> 32
                                       0.0f,  0.0f,   0.0f,    // all zero: scale 1
                                       2.54f, -0.01f, 1.27f};  // scale 50: 127, -0.5 -> -0, 63.5 -> 64
    std::vector<std::int8_t> quantized(9);
    std::vector<float> scales(3);
    engine::quantize_weight_rows(weight.data(), 3, 3, true, quantized.data(), scales.data());
    // The comparison is exact, so the third scale repeats the division instead of using 50, which
    // the float quotient need not equal.
    EXPECT_EQ(scales, (std::vector<float>{127.0f, 1.0f, 127.0f / 2.54f}));
    EXPECT_EQ(quantized, (std::vector<std::int8_t>{64, -127, 32, 0, 0, 0, 127, 0, 64}));

    // Old model files truncate toward zero instead.
    engine::quantize_weight_rows(weight.data(), 3, 3, false, quantized.data(), scales.data());
    // Only halves and fractions move: 63.5 gives 63 and 31.75 gives 31, while -0.5 is 0 in both
    // modes.
    EXPECT_EQ(quantized, (std::vector<std::int8_t>{63, -127, 31, 0, 0, 0, 127, 0, 63}));
}

TEST(QuantizationTest, CompensationIsWhatEachKernelSetLeavesOut) {
    // The kernels of shifted unsigned activations need -128 times the row sum; the AVX2 kernel, which flips the
    // bits of an activation against a negative weight, the sum of the row's negative magnitudes. Zeros follow up to
    // a whole panel of rows.
    const std::vector<std::int8_t> quantized = {64, -127, 32, 1, 2, 3, -128, -1, 5};
    std::vector<std::int8_t> packed(engine::packed_int8_size(3, 3));
    engine::pack_int8(quantized.data(), 3, 3, packed.data());
    ASSERT_EQ(engine::weight_compensation_size(3), 16U);
    for (const auto isa : {engine::CpuIsa::generic, engine::CpuIsa::avx2}) {
        const engine::VectorKernels& kernels = engine::vector_kernels(isa);
        std::vector<std::int32_t> compensation(16, 7);
        engine::weight_compensation(packed.data(), 3, 3, compensation.data(), kernels);
        std::vector<std::int32_t> expected(16, 0);
        if (kernels.int8_tile_signed) {
            expected[0] = 127;
            expected[2] = 129;
        } else {
            expected[0] = -128 * (64 - 127 + 32);
            expected[1] = -128 * 6;
            expected[2] = -128 * (-128 - 1 + 5);
        }
        EXPECT_EQ(compensation, expected) << engine::cpu_isa_name(isa);
    }
}

TEST(QuantizationTest, CompensationOfPaddedMatricesOnEveryKernelSet) {
    // Rows around the panel (16) and depths around the quad (4) and the padded depth (64): the padding of the packed
    // matrix adds nothing, and the values past the last row are zeros up to the whole panel.
    struct Size {
        std::size_t n;
        std::size_t k;
    };
    for (const auto [n, k] : {Size{1, 1}, Size{15, 3}, Size{16, 4}, Size{17, 13}, Size{37, 65}, Size{130, 515}}) {
        std::mt19937 generator(static_cast<unsigned>(n * 1009 + k));
        std::uniform_int_distribution<int> byte(-128, 127);
        std::vector<std::int8_t> weight(n * k);
        for (auto& value : weight)
            value = static_cast<std::int8_t>(byte(generator));
        weight.front() = -128;
        std::vector<std::int8_t> packed(engine::packed_int8_size(n, k));
        engine::pack_int8(weight.data(), n, k, packed.data());
        for (const auto isa : kEveryIsa) {
            const engine::VectorKernels& kernels = engine::vector_kernels(isa);
            std::vector<std::int32_t> expected(engine::weight_compensation_size(n), 0);
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t i = 0; i < k; ++i) {
                    const int w = weight[j * k + i];
                    expected[j] += kernels.int8_tile_signed ? std::max(-w, 0) : -128 * w;
                }
            std::vector<std::int32_t> compensation(expected.size(), 7);
            engine::weight_compensation(packed.data(), n, k, compensation.data(), kernels);
            EXPECT_EQ(compensation, expected) << n << " x " << k << ", " << engine::cpu_isa_name(isa);
        }
    }
}

TEST(QuantizationTest, ActivationsAreShiftedWithOneFusedRounding) {
    // Row 0: scale 127. Row 1: -3.394094467 * fl(127 / 3.7) + 128 is 11.4999962 exactly but 11.5 once the
    // product is rounded first; the single rounding gives 11. Row 2: zero row, scale 1.
    const std::vector<float> input = {1.0f, -0.5f, 0.0039f, 3.7f, -3.394094467163086f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<std::uint8_t> quantized(9);
    std::vector<float> scales(3);
    // In row 0, -0.5 becomes -63.5 + 128 = 64.5 and rounds to the even 64, and 0.0039 becomes
    // about 128.495 and rounds to 128.
    engine::quantize_activations(input.data(), 3, 3, quantized.data(), scales.data());
    EXPECT_EQ(scales, (std::vector<float>{127.0f, 127.0f / 3.7f, 1.0f}));
    // Kernels that take the bytes as signed get u - 128: the same bytes with the top bit flipped.
    const std::uint8_t flip = engine::vector_kernels().int8_tile_signed ? 0x80 : 0;
    std::vector<std::uint8_t> expected = {255, 64, 128, 255, 11, 128, 128, 128, 128};
    // Flipping the top bit of 11 gives 139, which read as signed is -117, or 11 - 128.
    for (auto& byte : expected)
        byte ^= flip;
    EXPECT_EQ(quantized, expected);
}

TEST(QuantizationTest, DequantizationDividesByBothScales) {
    const std::vector<std::int32_t> products = {1000, -254};
    const std::vector<float> row_scales = {4.0f};
    const std::vector<float> column_scales = {2.0f, 127.0f};
    const std::vector<std::int32_t> compensation = {-500, 0};
    for (const auto isa : kEveryIsa) {
        const engine::VectorKernels& kernels = engine::vector_kernels(isa);
        std::vector<float> output(2);
        kernels.dequantize(products.data(), nullptr, 2, 1.0f / row_scales[0], column_scales.data(), output.data());
        EXPECT_EQ(output, (std::vector<float>{125.0f, -254.0f * 0.25f / 127.0f}));
        kernels.dequantize(products.data(), compensation.data(), 2, 1.0f / row_scales[0], column_scales.data(),
                           output.data());
        EXPECT_EQ(output, (std::vector<float>{62.5f, -254.0f * 0.25f / 127.0f}));
    }
}

}  // namespace
}  // namespace halvora::engine_test

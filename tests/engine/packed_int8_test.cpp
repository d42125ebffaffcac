// Integer products over packed int8 weights, on every instruction set, against a plain row-major reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cpu/cpu_isa.h"
#include "cpu/packed_int8.h"
#include "cpu/quantization.h"
#include "models/packed_weight_reader.h"
#include "thread_pool.h"

namespace engine = ctranslate2::engine;

namespace {

// On a CPU without one of them, its kernels are those of AVX2 or the portable ones.
constexpr engine::CpuIsa kEveryIsa[] = {engine::CpuIsa::generic, engine::CpuIsa::avx2, engine::CpuIsa::avx_vnni,
                                        engine::CpuIsa::avx512_vnni, engine::CpuIsa::avx512_amx};

struct Shape {
    std::size_t rows;
    std::size_t n;
    std::size_t k;
    std::size_t first;  // output columns [first, last); last 0 means n
    std::size_t last;
};

void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.rows << " x " << shape.k << " by " << shape.n << " x " << shape.k << ", columns " << shape.first
         << " to " << (shape.last == 0 ? shape.n : shape.last);
}

// The weight compensation of a packed matrix for the kernels of isa.
std::vector<std::int32_t> compensation_for(const std::vector<std::int8_t>& packed, std::size_t n, std::size_t k,
                                           engine::CpuIsa isa) {
    std::vector<std::int32_t> compensation(engine::weight_compensation_size(n));
    engine::weight_compensation(packed.data(), n, k, compensation.data(), engine::vector_kernels(isa));
    return compensation;
}

// Activations u (shifted by 128) as quantize_activations stores them for the kernels of isa.
std::vector<std::uint8_t> as_quantized(std::vector<std::uint8_t> u, engine::CpuIsa isa) {
    if (engine::vector_kernels(isa).int8_tile_signed)
        for (auto& byte : u)
            byte ^= 0x80;
    return u;
}

class PackedInt8Test : public ::testing::TestWithParam<Shape> {};

TEST_P(PackedInt8Test, ProductsMatchThePlainReferenceOnEveryInstructionSet) {
    const Shape shape = GetParam();
    const std::size_t last = shape.last == 0 ? shape.n : shape.last;
    std::mt19937 generator(static_cast<unsigned>(shape.rows * 1000003 + shape.n * 1009 + shape.k));
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> activation(1, 255);
    std::vector<std::int8_t> weight(shape.n * shape.k);
    for (auto& value : weight)
        value = static_cast<std::int8_t>(byte(generator) - 128);
    weight.front() = -128;
    weight.back() = 127;
    // Activation rows (bytes 1 to 255, as quantized) padded to the packed depth; the padding is filled with 0
    // and 255 to show it is multiplied by zeros.
    const std::size_t lda = 4 * engine::packed_int8_quads(shape.k);
    std::vector<std::uint8_t> a(shape.rows * lda);
    for (std::size_t r = 0; r < shape.rows; ++r)
        for (std::size_t i = 0; i < lda; ++i)
            a[r * lda + i] = i >= shape.k ? static_cast<std::uint8_t>(255 * (i % 2))
                             : r == 0     ? 255
                             : r == 1     ? 1
                                          : static_cast<std::uint8_t>(activation(generator));

    std::vector<std::int8_t> packed(engine::packed_int8_size(shape.n, shape.k));
    engine::pack_int8(weight.data(), shape.n, shape.k, packed.data());
    for (std::size_t j = 0; j < shape.n; ++j)
        for (std::size_t i = 0; i < shape.k; ++i)
            ASSERT_EQ(engine::packed_int8_at(packed.data(), shape.k, j, i), weight[j * shape.k + i]) << j << ' ' << i;
    // The tensor conversion (in place when the sizes agree) gives the same bytes.
    auto tensor = engine::Tensor::make(engine::DataType::Int8, {shape.n, shape.k});
    std::copy(weight.begin(), weight.end(), tensor.data<std::int8_t>());
    engine::pack_int8_tensor(tensor);
    EXPECT_EQ(tensor.layout, engine::Layout::Int8Panels);
    EXPECT_EQ(std::vector<std::int8_t>(tensor.data<std::int8_t>(), tensor.data<std::int8_t>() + tensor.bytes.size()),
              packed);

    constexpr std::int32_t untouched = 0x5a5a5a5a;
    std::vector<std::int32_t> expected(shape.rows * shape.n, untouched);
    for (std::size_t r = 0; r < shape.rows; ++r)
        for (std::size_t j = shape.first; j < last; ++j) {
            std::int64_t sum = 0;
            for (std::size_t i = 0; i < shape.k; ++i)
                sum += (std::int64_t{a[r * lda + i]} - 128) * weight[j * shape.k + i];
            expected[r * shape.n + j] = static_cast<std::int32_t>(sum);
        }
    for (const auto isa : kEveryIsa) {
        std::vector<std::int32_t> c(shape.rows * shape.n, untouched);
        engine::packed_int8_products(as_quantized(a, isa).data(), lda, shape.rows, packed.data(), shape.k, shape.first,
                                     last, compensation_for(packed, shape.n, shape.k, isa).data(), c.data(), shape.n,
                                     engine::vector_kernels(isa));
        EXPECT_EQ(c, expected) << "instruction set " << static_cast<int>(isa);
    }

    // Dequantized tile by tile: the same roundings as converting the integer products afterwards.
    std::vector<float> row_scales(shape.rows);
    std::vector<float> column_scales(shape.n);
    for (std::size_t r = 0; r < shape.rows; ++r)
        row_scales[r] = 0.3f + 0.7f * static_cast<float>(r);
    for (std::size_t j = 0; j < shape.n; ++j)
        column_scales[j] = 1.9f + 0.13f * static_cast<float>(j);
    std::vector<float> expected_floats(shape.rows * shape.n, -1.0f);
    for (std::size_t r = 0; r < shape.rows; ++r)
        for (std::size_t j = shape.first; j < last; ++j)
            expected_floats[r * shape.n + j] =
                static_cast<float>(expected[r * shape.n + j]) * (1.0f / row_scales[r]) / column_scales[j];
    for (const auto isa : kEveryIsa) {
        std::vector<float> output(shape.rows * shape.n, -1.0f);
        engine::packed_int8_dequantized(as_quantized(a, isa).data(), lda, shape.rows, packed.data(), shape.k,
                                        shape.first, last, compensation_for(packed, shape.n, shape.k, isa).data(),
                                        row_scales.data(), column_scales.data(), output.data(), shape.n,
                                        engine::vector_kernels(isa));
        EXPECT_EQ(output, expected_floats) << "instruction set " << static_cast<int>(isa);
    }
}

// Rows around the register blocks (up to 4 rows on both AVX2 vectors or up to 8 on one, up to 6 on AVX-VNNI, up
// to 8 on AVX-512, blocks split evenly: 2, 7 as 4 and 3, 13 as 5, 4 and 4) and the tile height (16), columns around the
// panel width (16) and the tile width (64), depths around the quad (4) and the AMX step (64), and ranges of columns
// that start inside the matrix.
INSTANTIATE_TEST_SUITE_P(Shapes, PackedInt8Test,
                         ::testing::Values(Shape{1, 1, 1, 0, 0}, Shape{1, 16, 4, 0, 0}, Shape{5, 37, 13, 0, 0},
                                           Shape{6, 64, 64, 0, 0}, Shape{7, 65, 3, 0, 0}, Shape{13, 130, 33, 0, 0},
                                           Shape{5, 200, 515, 16, 150}, Shape{12, 96, 2, 32, 96},
                                           Shape{3, 48, 1027, 32, 0}, Shape{16, 64, 128, 0, 0},
                                           Shape{17, 80, 192, 0, 0}, Shape{40, 48, 70, 16, 48}, Shape{9, 33, 260, 0, 0},
                                           Shape{14, 112, 1024, 0, 0}, Shape{4, 32, 100, 0, 0},
                                           Shape{2, 50, 68, 0, 0}));

TEST(PackedInt8ProductsTest, AreExactAtTheExtremes) {
    // Activations -127 and 127 (bytes 1 and 255) against weights -128, -127 and 127: every pair of products is
    // beyond the int16 range, and -127 * -128 is the largest product there is. The AVX2 kernel flips the bits of an
    // activation against a negative weight (127 becomes -128) and adds the pairs of two quads in 16 bits where the
    // four activations meeting in a lane are at most 252 in magnitude together: 63 everywhere (252 per lane) against
    // -128 gives 4 * 128 * -64 = -32,768 in a lane, the end of the int16 range; 63 with every eighth byte 64 (253 in
    // every low lane, -32,896 against -128) and -64 everywhere (256) must be taken one quad at a time.
    constexpr std::size_t k = 64;
    const std::vector<std::int8_t> extremes = {-128, -127, 127};
    std::vector<std::int8_t> b;
    for (const std::int8_t w : extremes)
        b.insert(b.end(), k, w);
    std::vector<std::int8_t> packed(engine::packed_int8_size(extremes.size(), k));
    engine::pack_int8(b.data(), extremes.size(), k, packed.data());
    const auto lanes_of_253 = [](int sign) {
        std::vector<int> row(k, 63 * sign);
        for (std::size_t i = 0; i < k; i += 8)
            row[i] = 64 * sign;
        return row;
    };
    // Rows without a negative activation (after a ReLU) take the AVX2 kernel's unsigned path.
    const std::vector<std::vector<int>> activation_rows = {
        std::vector<int>(k, -127), std::vector<int>(k, 127), std::vector<int>(k, -64), std::vector<int>(k, 63),
        std::vector<int>(k, -63),  lanes_of_253(-1),         lanes_of_253(1)};
    for (const auto& activations : activation_rows) {
        std::vector<std::uint8_t> a;
        for (const int activation : activations)
            a.push_back(static_cast<std::uint8_t>(activation + 128));
        std::vector<std::int32_t> expected;
        for (const std::int8_t w : extremes) {
            std::int32_t sum = 0;
            for (const int activation : activations)
                sum += activation * w;
            expected.push_back(sum);
        }
        for (const auto isa : kEveryIsa) {
            std::vector<std::int32_t> c(extremes.size());
            engine::packed_int8_products(as_quantized(a, isa).data(), k, 1, packed.data(), k, 0, extremes.size(),
                                         compensation_for(packed, extremes.size(), k, isa).data(), c.data(),
                                         extremes.size(), engine::vector_kernels(isa));
            EXPECT_EQ(c, expected) << "activation " << activations[0] << ", instruction set " << static_cast<int>(isa);
        }
    }
}

TEST(PackedInt8ProductsTest, AreExactForRowsWithoutNegativeActivations) {
    // ReLU outputs: activations 0 to 127 in every row but one, which holds a single -1; blocks of rows without a
    // negative value take the AVX2 kernel's unsigned path, the block with it the signed one.
    constexpr std::size_t rows = 13;
    constexpr std::size_t n = 48;
    constexpr std::size_t k = 260;
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> byte(-128, 127);
    std::uniform_int_distribution<int> relu(0, 127);
    std::vector<std::int8_t> weight(n * k);
    for (auto& value : weight)
        value = static_cast<std::int8_t>(byte(generator));
    const std::size_t lda = 4 * engine::packed_int8_quads(k);
    std::vector<int> activations(rows * lda, 0);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t i = 0; i < k; ++i)
            activations[r * lda + i] = relu(generator);
    activations[11 * lda + 100] = -1;
    std::vector<std::uint8_t> a;
    for (const int activation : activations)
        a.push_back(static_cast<std::uint8_t>(activation + 128));
    std::vector<std::int32_t> expected(rows * n);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < k; ++i)
                expected[r * n + j] += activations[r * lda + i] * weight[j * k + i];
    std::vector<std::int8_t> packed(engine::packed_int8_size(n, k));
    engine::pack_int8(weight.data(), n, k, packed.data());
    for (const auto isa : kEveryIsa) {
        std::vector<std::int32_t> c(rows * n);
        engine::packed_int8_products(as_quantized(a, isa).data(), lda, rows, packed.data(), k, 0, n,
                                     compensation_for(packed, n, k, isa).data(), c.data(), n,
                                     engine::vector_kernels(isa));
        EXPECT_EQ(c, expected) << "instruction set " << static_cast<int>(isa);
    }
}

}  // namespace

namespace {

struct ChunkedRead {
    std::size_t n;
    std::size_t k;
    std::size_t chunk_bytes;  // 1: one panel (16 rows) per chunk
    std::size_t threads;      // packing them
};

}  // namespace

TEST(PackedInt8ReadTest, ReadingInChunksOfPanelsGivesThePackingOfTheWholeMatrix) {
    // Chunks of one panel, of two and a half panels (rounded down to two), and of the whole matrix; matrices whose
    // last chunk or panel is partial, and depths that need padding; packed by one thread, or by 2 or 3 with a
    // last block of fewer chunks than threads.
    const ChunkedRead cases[] = {{37, 13, 1, 1},          {37, 13, 1 << 20, 1}, {200, 515, 1, 1},
                                 {200, 515, 40 * 515, 1}, {48, 64, 32 * 64, 1}, {130, 33, 1, 1},
                                 {16, 1024, 1, 1},        {1, 3, 1, 1},         {128, 1024, 256 * 1024, 1},
                                 {300, 256, 64 * 256, 1}, {37, 13, 1, 2},       {200, 515, 1, 3},
                                 {300, 256, 64 * 256, 2}, {130, 33, 1, 3},      {128, 1024, 256 * 1024, 2}};
    for (const auto& [n, k, chunk_bytes, threads] : cases) {
        std::mt19937 generator(static_cast<unsigned>(n * 1009 + k));
        std::uniform_int_distribution<int> byte(-128, 127);
        std::vector<std::int8_t> payload(n * k);
        for (auto& value : payload)
            value = static_cast<std::int8_t>(byte(generator));
        std::vector<std::int8_t> expected(engine::packed_int8_size(n, k));
        engine::pack_int8(payload.data(), n, k, expected.data());
        std::vector<std::int32_t> expected_compensation(engine::weight_compensation_size(n));
        engine::weight_compensation(expected.data(), n, k, expected_compensation.data());

        std::size_t position = 0;
        std::size_t reads = 0;
        const engine::PayloadReader read = [&](void* destination, std::size_t size) {
            ASSERT_LE(position + size, payload.size());
            std::copy_n(payload.data() + position, size, static_cast<std::int8_t*>(destination));
            position += size;
            ++reads;
        };
        // Bytes left from an earlier use of the buffers are all overwritten, padding included.
        auto tensor = engine::Tensor::make(engine::DataType::Int8, {n, k});
        tensor.bytes.assign(tensor.bytes.size(), std::byte{0x5a});
        std::vector<std::int32_t> compensation(expected_compensation.size(), 0x5a5a5a5a);
        engine::ThreadPool pool(threads);
        engine::read_packed_int8(tensor, read,
                                 {.chunk_bytes = chunk_bytes, .compensation = compensation.data(), .pool = &pool});
        const std::size_t chunk_rows = std::max<std::size_t>(1, chunk_bytes / (16 * k)) * 16;
        SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(k) + " in chunks of " + std::to_string(chunk_bytes) +
                     " bytes on " + std::to_string(threads) + " threads");
        EXPECT_EQ(position, payload.size());
        EXPECT_EQ(reads, (n + chunk_rows - 1) / chunk_rows);
        EXPECT_EQ(tensor.layout, engine::Layout::Int8Panels);
        EXPECT_EQ(std::vector<std::int8_t>(tensor.data<std::int8_t>(),
                                           tensor.data<std::int8_t>() + tensor.bytes.size()),
                  expected);
        EXPECT_EQ(compensation, expected_compensation);
    }
}

// Speed of the int8 products (packed_int8_products) on each instruction set the CPU runs, for one shape:
// rows of activations times an n x k int8 weight matrix, the best of a number of repetitions.
//   bench_engine_int8_products <rows> <n> <k> [repetitions, default 20]
// Prints one line per instruction set: milliseconds per product and billions of multiply-adds per second.
// The output projection of a full-size M2M100 decoder step at beam 4, batch 8 is 32 x 128112 x 1024.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "cpu/cpu_isa.h"
#include "cpu/packed_int8.h"
#include "cpu/quantization.h"

namespace engine = ctranslate2::engine;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <rows> <n> <k> [repetitions]\n", argv[0]);
        return 2;
    }
    const auto rows = static_cast<std::size_t>(std::atol(argv[1]));
    const auto n = static_cast<std::size_t>(std::atol(argv[2]));
    const auto k = static_cast<std::size_t>(std::atol(argv[3]));
    const int repetitions = argc > 4 ? std::atoi(argv[4]) : 20;
    std::mt19937 generator(1);
    std::uniform_int_distribution<int> byte(1, 255);
    std::vector<std::int8_t> weight(n * k);
    for (auto& value : weight)
        value = static_cast<std::int8_t>(byte(generator) - 128);
    std::vector<std::int8_t> packed(engine::packed_int8_size(n, k));
    engine::pack_int8(weight.data(), n, k, packed.data());
    std::vector<std::int32_t> compensation(engine::weight_compensation_size(n));
    // Activations as the engine quantizes a normalized hidden state: normal values, scaled per row.
    const std::size_t lda = 4 * engine::packed_int8_quads(k);
    std::normal_distribution<float> hidden;
    std::vector<float> states(rows * k);
    for (auto& value : states)
        value = hidden(generator);
    std::vector<std::uint8_t> activations(rows * lda);
    std::vector<std::int32_t> c(rows * n);

    const engine::CpuIsa best = engine::cpu_isa();
    for (const auto isa : {engine::CpuIsa::generic, engine::CpuIsa::avx2, engine::CpuIsa::avx_vnni,
                           engine::CpuIsa::avx512_vnni, engine::CpuIsa::avx512_amx}) {
        if (isa > best)
            break;
        const engine::VectorKernels& kernels = engine::vector_kernels(isa);
        engine::weight_compensation(packed.data(), n, k, compensation.data(), kernels);
        for (std::size_t r = 0; r < rows; ++r) {
            const float* state = states.data() + r * k;
            const float scale = 127.0f / kernels.abs_max(state, k);
            kernels.quantize_shifted(state, k, scale, activations.data() + r * lda);
        }
        double seconds = 1e30;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            const auto start = std::chrono::steady_clock::now();
            engine::packed_int8_products(activations.data(), lda, rows, packed.data(), k, 0, n, compensation.data(),
                                         c.data(), n, kernels);
            seconds =
                std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("isa=%s rows=%zu n=%zu k=%zu milliseconds=%.3f gmacs_per_second=%.1f\n", engine::cpu_isa_name(isa),
                    rows, n, k, seconds * 1e3, static_cast<double>(rows * n * k) / seconds * 1e-9);
    }
    return 0;
}

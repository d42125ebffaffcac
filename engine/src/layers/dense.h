#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu/kernels.h"
#include "tensor.h"

namespace ctranslate2::engine {

class ThreadPool;

// A linear layer y = x * W^T + b with W [out, in]: float32, or int8 (packed, see packed_int8.h) with per-row
// scales and compensations.
struct DenseWeights {
    std::shared_ptr<const Tensor> weight;
    std::shared_ptr<const Tensor> scale;         // int8 only: per-row multipliers
    std::shared_ptr<const Tensor> compensation;  // int8 only: weight_compensation (quantization.h)
    std::shared_ptr<const Tensor> bias;          // optional
    std::size_t out = 0;
    std::size_t in = 0;

    bool is_int8() const { return weight && weight->dtype == DataType::Int8; }
};

// Reusable buffers of the int8 path, owned by one replica.
struct DenseScratch {
    std::vector<std::uint8_t> quantized;
    std::vector<float> row_scales;
    std::vector<std::uint64_t> row_marks;  // the AVX2 kernel's marks of the quantized rows
    std::vector<float> result;             // used when the output is also the residual
};

// output[rows, out] = activation(input * W^T + bias) (+ residual). output may be the residual buffer.
// Blocks of output columns run in parallel on pool.
void dense_forward(const DenseWeights& weights, const float* input, std::size_t rows, float* output,
                   DenseScratch& scratch, ThreadPool& pool, Activation activation = Activation::None,
                   const float* residual = nullptr);

}  // namespace ctranslate2::engine

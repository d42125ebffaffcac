/*
 * Runs one dense layer over a batch of rows: product with the weights, bias, activation, then an
 * optional residual sum. Int8 weights take the quantize, integer product and dequantize route,
 * float weights go straight through sgemm, and both leave float rows in output for the shared
 * tail. The scratch buffers grow on demand and are reused by later calls.
 */
#include "dense.h"
#include "gemm.h"
#include "quantization.h"

namespace ctranslate2::engine {
namespace {

template <typename T>
void ensure_size(std::vector<T>& buffer, std::size_t size) {
    if (buffer.size() < size)
        buffer.resize(size);
}

}  // namespace

void dense_forward(const DenseWeights& weights, const float* input, std::size_t rows, float* output,
                   DenseScratch& scratch, Activation activation, const float* residual) {
    const std::size_t out = weights.out;
    const std::size_t in = weights.in;
    float* const final_output = output;
    // With the residual in the output buffer itself, writing the product there would destroy
    // values still to be added, so it stays in scratch.result until the last loop.
    if (residual != nullptr && residual == output) {
        ensure_size(scratch.result, rows * out);
        output = scratch.result.data();
    }
    if (weights.is_int8()) {
        ensure_size(scratch.quantized, rows * in);
        ensure_size(scratch.row_scales, rows);
        ensure_size(scratch.products, rows * out);
        quantize_activations(input, rows, in, scratch.quantized.data(), scratch.row_scales.data());
        gemm_u8s8s32(rows, out, in, scratch.quantized.data(), weights.weight->data<std::int8_t>(),
                     scratch.products.data(), weights.compensation->data<std::int32_t>());
        dequantize_products(scratch.products.data(), rows, out, scratch.row_scales.data(),
                            weights.scale->data<float>(), output);
    } else {
        sgemm(false, true, rows, out, in, 1.0f, input, in, weights.weight->data<float>(), in, 0.0f, output, out);
    }
    if (weights.bias) {
        const float* bias = weights.bias->data<float>();
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t n = 0; n < out; ++n)
                output[r * out + n] += bias[n];
    }
    // The residual is added after this, so it bypasses the activation.
    apply_activation(activation, output, rows * out);
    if (residual != nullptr)
        for (std::size_t i = 0; i < rows * out; ++i)
            final_output[i] = residual[i] + output[i];
}

}  // namespace ctranslate2::engine

#include "layers/dense.h"
#include "cpu/gemm.h"
#include "cpu/packed_int8.h"
#include "cpu/quantization.h"
#include "layers/row_blocks.h"
#include "thread_pool.h"
#include "workspace.h"

namespace ctranslate2::engine {

void dense_forward(const DenseWeights& weights, const float* input, std::size_t rows, float* output,
                   DenseScratch& scratch, ThreadPool& pool, Activation activation, const float* residual) {
    const std::size_t out = weights.out;
    const std::size_t in = weights.in;
    float* const final_output = output;
    if (residual != nullptr && residual == output)
        output = reserve(scratch.result, rows * out);
    // Quantized rows are padded to whole quads of the packed weights.
    const std::size_t quantized_stride = 4 * packed_int8_quads(in);
    if (weights.is_int8()) {
        std::uint8_t* quantized = reserve(scratch.quantized, rows * quantized_stride);
        float* row_scales = reserve(scratch.row_scales, rows);
        const std::size_t mark_words = int8_row_mark_words(in);
        std::uint64_t* marks = reserve(scratch.row_marks, rows * mark_words);
        for_row_blocks(pool, rows, in, 1, [&](std::size_t first_row, std::size_t last_row) {
            for (std::size_t r = first_row; r < last_row; ++r)
                quantize_activations(input + r * in, 1, in, quantized + r * quantized_stride, row_scales + r);
            mark_int8_rows(quantized + first_row * quantized_stride, quantized_stride, last_row - first_row, in,
                           marks + first_row * mark_words);
        });
    }
    // Bias, activation and residual of rows [first_row, first_row + row_count) by columns [first, last).
    const DequantizedBlockFinish finish = [&](std::size_t first_row, std::size_t row_count, std::size_t first,
                                              std::size_t last) {
        for (std::size_t r = first_row; r < first_row + row_count; ++r) {
            float* row = output + r * out;
            if (weights.bias) {
                const float* bias = weights.bias->data<float>();
                for (std::size_t n = first; n < last; ++n)
                    row[n] += bias[n];
            }
            apply_activation(activation, row + first, last - first);
            if (residual != nullptr)
                for (std::size_t n = first; n < last; ++n)
                    final_output[r * out + n] = residual[r * out + n] + row[n];
        }
    };
    const bool finishes = weights.bias || activation != Activation::None || residual != nullptr;
    // Each chunk computes a block of output columns from the matching rows of W, start to finish; the int8
    // products are finished tile by tile as they are dequantized.
    // Int8 chunks are whole tiles of panels where the layer is wide enough.
    const std::size_t granule = weights.is_int8() ? 16 * kInt8TilePanels : 16;
    pool.parallel_for(out, items_per_chunk(rows * in, granule), [&](std::size_t first, std::size_t last) {
        if (weights.is_int8()) {
            packed_int8_dequantized(scratch.quantized.data(), quantized_stride, rows,
                                    weights.weight->data<std::int8_t>(), in, first, last,
                                    weights.compensation->data<std::int32_t>(), scratch.row_scales.data(),
                                    weights.scale->data<float>(), output, out, vector_kernels(),
                                    scratch.row_marks.data(), finishes ? &finish : nullptr);
            return;
        }
        sgemm(false, true, rows, last - first, in, 1.0f, input, in, weights.weight->data<float>() + first * in, in,
              0.0f, output + first, out);
        if (finishes)
            finish(0, rows, first, last);
    });
}

}  // namespace ctranslate2::engine

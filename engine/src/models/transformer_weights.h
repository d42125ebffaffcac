#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "cpu/kernels.h"
#include "layers/dense.h"
#include "models/model_loader.h"

namespace ctranslate2::engine {

// LayerNorm when a beta exists, RMSNorm otherwise.
struct NormWeights {
    std::shared_ptr<const Tensor> gamma;
    std::shared_ptr<const Tensor> beta;
    bool gamma_plus_one = false;
    float epsilon = 1e-5f;

    void apply(const float* input, std::size_t rows, float* output) const;
    // The same, blocks of rows in parallel on pool when there are many (for_row_blocks).
    void apply(const float* input, std::size_t rows, float* output, ThreadPool& pool) const;
    std::size_t dim() const { return gamma->size(); }
};

struct AttentionWeights {
    NormWeights norm;
    DenseWeights input;   // self-attention: fused [Q; K; V]; cross-attention: Q
    DenseWeights memory;  // cross-attention only: fused [K; V] applied to the encoder output
    DenseWeights output;
    std::size_t heads = 8;
    std::size_t inner = 0;  // heads * head width
    float query_scale = 1;
    bool relative_bias = false;

    std::size_t head_dim() const { return inner / heads; }
};

struct FeedForwardWeights {
    NormWeights norm;
    DenseWeights input;                // activated branch
    std::optional<DenseWeights> gate;  // linear branch of a gated FFN
    DenseWeights output;
};

struct LayerWeights {
    AttentionWeights self_attention;
    std::optional<AttentionWeights> cross_attention;
    FeedForwardWeights ffn;
};

struct EmbeddingWeights {
    std::shared_ptr<const Tensor> table;  // [V, d], float32 or int8
    std::shared_ptr<const Tensor> scale;  // int8 only
    float multiplier = 1;

    // Writes row id times the multiplier (an int8 row is dequantized first).
    void lookup(std::size_t id, float* output) const;
    std::size_t rows() const { return table->rows(); }
    std::size_t dim() const { return table->row_size(); }
};

struct StackWeights {
    EmbeddingWeights embeddings;
    std::shared_ptr<const Tensor> positions;  // [P, d], absent with relative positions
    std::optional<NormWeights> embedding_norm;
    std::vector<LayerWeights> layers;
    std::optional<NormWeights> final_norm;
    std::shared_ptr<const Tensor> relative_table;  // [buckets, heads] of layer 0
    std::size_t relative_max_distance = 0;
    Activation activation = Activation::ReLU;
    std::size_t dim = 0;
};

struct DecoderWeights : StackWeights {
    DenseWeights projection;
    std::optional<float> output_scale;
};

struct TransformerWeights {
    StackWeights encoder;
    DecoderWeights decoder;
};

// Builds the layer structure from a loaded model; throws std::out_of_range "variable <name> not found" for a
// missing required tensor and std::invalid_argument for architectures this engine does not run.
TransformerWeights build_transformer_weights(const LoadedModel& model);

}  // namespace ctranslate2::engine

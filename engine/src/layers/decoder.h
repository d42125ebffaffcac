#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layers/stack.h"
#include "models/transformer_weights.h"
#include "workspace.h"

namespace ctranslate2::engine {

// Incremental decoding state of a batch. Self-attention keys and values are stored per step for the rows
// of that step and never moved; each row keeps the row index of its ancestor at every earlier step, so
// reordering beams copies indices instead of cached vectors.
struct DecoderState {
    std::vector<std::vector<float>> memory;               // per layer: cross-attention [K | V] of packed encoder rows
    std::vector<std::size_t> memory_offsets;              // per example
    std::vector<std::size_t> memory_lengths;              // per example
    std::vector<std::size_t> row_example;                 // per current row
    std::vector<std::vector<std::vector<float>>> keys;    // [layer][step]: [rows at that step, inner]
    std::vector<std::vector<std::vector<float>>> values;  // same layout as keys
    std::vector<std::uint32_t> ancestry;                  // [row][step]: ancestor row at each earlier step
    std::vector<std::uint32_t> next_ancestry;
    std::size_t ancestry_stride = 0;
    std::size_t step = 0;
};

class Decoder {
public:
    explicit Decoder(const DecoderWeights& weights) : weights_(weights) {}

    // Starts decoding one row per example (in example order) with the cross-attention memory of the encoder.
    void initialize(DecoderState& state, const EncoderOutput& encoded, std::size_t max_steps,
                    Workspace& workspace) const;
    // Runs one step for every current row and writes logits [rows, vocabulary].
    void step(DecoderState& state, const std::size_t* tokens, std::size_t rows, float* logits,
              Workspace& workspace) const;
    // Moves to the next step: new row r continues the history of current row parents[r] and belongs to
    // example examples[r]; rows of one example must be contiguous.
    void advance(DecoderState& state, const std::vector<std::size_t>& parents,
                 const std::vector<std::size_t>& examples) const;

    std::size_t vocabulary_size() const { return weights_.projection.out; }

private:
    // Stores the keys and values of this step's rows (from the fused projection qkv) in the cache.
    void cache_step(std::size_t inner, std::size_t layer, const float* qkv, std::size_t rows,
                    DecoderState& state, ThreadPool& pool) const;
    // Self-attention: each row attends to the cached rows of its ancestors and to itself.
    void list_ancestors(std::size_t inner, std::size_t layer, const float* bias, std::size_t rows,
                        const DecoderState& state, AttentionKeys& keys) const;
    // Cross-attention: each row attends to the encoder memory of its example.
    void list_memory(std::size_t inner, std::size_t layer, std::size_t rows, const DecoderState& state,
                     AttentionKeys& keys) const;

    const DecoderWeights& weights_;
};

}  // namespace ctranslate2::engine

#pragma once

#include <cstddef>
#include <vector>

#include "transformer_weights.h"
#include "workspace.h"

namespace ctranslate2::engine {

// Encoder states of a batch, packed without padding: example b occupies rows offsets[b] .. + lengths[b].
struct EncoderOutput {
    std::vector<float> states;
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> lengths;
    std::size_t dim = 0;
};

class Encoder {
public:
    explicit Encoder(const StackWeights& weights) : weights_(weights) {}

    // ids: one non-empty id sequence per example.
    void forward(const std::vector<std::vector<std::size_t>>& ids, Workspace& workspace, EncoderOutput& output) const;

private:
    const StackWeights& weights_;
};

// Shared pieces of both stacks.
void check_position(const StackWeights& weights, std::size_t position);
void check_token(const StackWeights& weights, std::size_t id);
// Writes the embedding of token, plus the position row when the stack has a position table, into row.
void embed_token(const StackWeights& weights, std::size_t token, std::size_t position, float* row);
// Applies the embedding layer norm in place when the stack has one.
void normalize_embeddings(const StackWeights& weights, float* states, std::size_t rows, Workspace& workspace);
void feed_forward(const FeedForwardWeights& weights, Activation activation, float* states, std::size_t rows,
                  Workspace& workspace);

}  // namespace ctranslate2::engine

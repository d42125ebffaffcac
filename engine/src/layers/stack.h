#pragma once

#include <cstddef>
#include <vector>

#include "models/transformer_weights.h"
#include "workspace.h"

namespace ctranslate2::engine {

// Pieces shared by the encoder and decoder stacks.

// Encoder states of a batch, packed without padding: example b occupies rows offsets[b] .. + lengths[b].
struct EncoderOutput {
    std::vector<float> states;
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> lengths;
    std::size_t dim = 0;
};

void check_position(const StackWeights& weights, std::size_t position);
void check_token(const StackWeights& weights, std::size_t id);
// Writes the embedding of token, plus the position row when the stack has a position table, into row.
void embed_token(const StackWeights& weights, std::size_t token, std::size_t position, float* row);
// Applies the embedding layer norm in place when the stack has one.
void normalize_embeddings(const StackWeights& weights, float* states, std::size_t rows, Workspace& workspace);
// The pre-norm feed-forward block, residual included.
void feed_forward(const FeedForwardWeights& weights, Activation activation, float* states, std::size_t rows,
                  Workspace& workspace);
// The relative position scores [heads, queries, keys] of a stack with a relative table, or null.
const float* relative_position_scores(const StackWeights& weights, bool bidirectional, std::size_t queries,
                                      std::size_t keys, std::size_t query_offset, Workspace& workspace);

}  // namespace ctranslate2::engine

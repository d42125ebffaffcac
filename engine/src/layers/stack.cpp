/*
 * Holds the steps that the encoder and decoder stacks share: input checks, embedding, the
 * feed-forward block and the relative position scores. Optional parts of the weights decide what
 * runs, so a stack without a position table, embedding norm, gate or relative table skips that
 * work. Intermediate results live in workspace buffers that later calls overwrite.
 */
#include <algorithm>
#include <stdexcept>
#include <string>

#include "layers/relative_position.h"
#include "layers/stack.h"

namespace ctranslate2::engine {

// Without a position table any position passes. A table of 512 rows accepts positions 0 to 511.
void check_position(const StackWeights& weights, std::size_t position) {
    if (weights.positions && position >= weights.positions->rows())
        throw std::runtime_error(
            "No position encodings are defined for positions >= " + std::to_string(weights.positions->rows()) +
            ", but got position " + std::to_string(position));
}

void check_token(const StackWeights& weights, std::size_t id) {
    if (id >= weights.embeddings.rows())
        throw std::invalid_argument("Invalid token ID " + std::to_string(id) + ": valid IDs are between 0 and " +
                                    std::to_string(weights.embeddings.rows() - 1));
}

// The token is checked here, but position is not: callers must run check_position first, or the
// table could be read past its end.
void embed_token(const StackWeights& weights, std::size_t token, std::size_t position, float* row) {
    check_token(weights, token);
    weights.embeddings.lookup(token, row);
    if (weights.positions) {
        const std::size_t dim = weights.dim;
        const float* position_row = weights.positions->data<float>() + position * dim;
        for (std::size_t k = 0; k < dim; ++k)
            row[k] += position_row[k];
    }
}

void normalize_embeddings(const StackWeights& weights, float* states, std::size_t rows, Workspace& workspace) {
    if (!weights.embedding_norm)
        return;
    const std::size_t dim = weights.dim;
    float* normed = reserve(workspace.normed, rows * dim);
    weights.embedding_norm->apply(states, rows, normed, workspace.pool);
    std::copy(normed, normed + rows * dim, states);
}

void feed_forward(const FeedForwardWeights& weights, Activation activation, float* states, std::size_t rows,
                  Workspace& workspace) {
    const std::size_t dim = weights.norm.dim();
    const std::size_t inner = weights.input.out;
    float* normed = reserve(workspace.normed, rows * dim);
    float* hidden = reserve(workspace.hidden, rows * inner);
    weights.norm.apply(states, rows, normed, workspace.pool);
    dense_forward(weights.input, normed, rows, hidden, workspace.dense, workspace.pool, activation);
    // In the gated form, both projections read the same normed rows, and only the input projection
    // gets the activation. Their elementwise product replaces hidden before the output projection.
    if (weights.gate) {
        float* gate = reserve(workspace.gate, rows * inner);
        dense_forward(*weights.gate, normed, rows, gate, workspace.dense, workspace.pool);
        for (std::size_t i = 0; i < rows * inner; ++i)
            hidden[i] = gate[i] * hidden[i];
    }
    dense_forward(weights.output, hidden, rows, states, workspace.dense, workspace.pool, Activation::None, states);
}

// The heads count comes from the second dimension of the [buckets, heads] table. With 8 heads, one
// query and 4 keys fill 32 values. The returned pointer refers to workspace.bias, so the next call
// with a relative table overwrites the scores.
const float* relative_position_scores(const StackWeights& weights, bool bidirectional, std::size_t queries,
                                      std::size_t keys, std::size_t query_offset, Workspace& workspace) {
    if (!weights.relative_table)
        return nullptr;
    const std::size_t heads = weights.relative_table->shape[1];
    float* values = reserve(workspace.bias, heads * queries * keys);
    relative_position_bias(*weights.relative_table, bidirectional, weights.relative_max_distance, queries, keys,
                           query_offset, values);
    return values;
}

}  // namespace ctranslate2::engine

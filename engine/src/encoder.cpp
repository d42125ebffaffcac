/*
 * Turns batches of token ids into encoder states, and holds the embedding and feed-forward steps
 * that the header shares between stacks. Encoder::forward packs the examples end to end, embeds
 * and normalizes the rows, then runs attention and feed-forward for each layer, both updating the
 * same states array in place. Offsets and lengths in the output must be filled before the layers
 * run, because attention uses them to keep examples apart. Temporary results live in the caller's
 * Workspace, whose normed buffer is overwritten by one step after another.
 */
#include <algorithm>
#include <stdexcept>
#include <string>

#include "encoder.h"
#include "gemm.h"
#include "kernels.h"
#include "relative_position.h"

namespace ctranslate2::engine {

// A stack without a position table accepts any position. With a table of 512 rows, 511 passes and
// 512 throws.
void check_position(const StackWeights& weights, std::size_t position) {
    if (weights.positions && position >= weights.positions->rows())
        throw std::runtime_error("No position encodings are defined for positions >= " +
                                 std::to_string(weights.positions->rows()) + ", but got position " +
                                 std::to_string(position));
}

void check_token(const StackWeights& weights, std::size_t id) {
    if (id >= weights.embeddings.rows())
        throw std::invalid_argument("Invalid token ID " + std::to_string(id) + ": valid IDs are between 0 and " +
                                    std::to_string(weights.embeddings.rows() - 1));
}

// Checks the token but not the position, so callers must run check_position first or the table
// read below may run past its end.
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
    // The norm writes to a separate buffer and the result is copied back, so callers keep working
    // on states.
    float* normed = reserve(workspace.normed, rows * dim);
    weights.embedding_norm->apply(states, rows, normed);
    std::copy(normed, normed + rows * dim, states);
}

// Normalizes into a scratch buffer, widens to inner columns, and projects back to dim. The input
// states stay untouched until the last call, which needs them as the residual.
void feed_forward(const FeedForwardWeights& weights, Activation activation, float* states, std::size_t rows,
                  Workspace& workspace) {
    const std::size_t dim = weights.norm.dim();
    const std::size_t inner = weights.input.out;
    float* normed = reserve(workspace.normed, rows * dim);
    float* hidden = reserve(workspace.hidden, rows * inner);
    weights.norm.apply(states, rows, normed);
    dense_forward(weights.input, normed, rows, hidden, workspace.dense, workspace.pool, activation);
    // The gate projection is linear, since activation went to the first projection only. Both read
    // normed, so it must not be reused before this point.
    if (weights.gate) {
        float* gate = reserve(workspace.gate, rows * inner);
        dense_forward(*weights.gate, normed, rows, gate, workspace.dense, workspace.pool);
        for (std::size_t i = 0; i < rows * inner; ++i)
            hidden[i] = gate[i] * hidden[i];
    }
    // Passing states as both output and residual makes this states += projection; dense_forward
    // detects the shared pointer and buffers the product.
    dense_forward(weights.output, hidden, rows, states, workspace.dense, workspace.pool, Activation::None, states);
}

namespace {

// Self-attention of packed examples; each example attends to its own rows only.
void encoder_attention(const AttentionWeights& weights, const EncoderOutput& layout, std::size_t padded_length,
                       const float* bias, Workspace& workspace, float* states, std::size_t rows) {
    const std::size_t dim = weights.norm.dim();
    const std::size_t inner = weights.inner;
    const std::size_t heads = weights.heads;
    const std::size_t head_dim = weights.head_dim();
    float* normed = reserve(workspace.normed, rows * dim);
    // One projection yields query, key and value side by side, inner floats apiece, which is why
    // the row stride below is 3 * inner.
    float* qkv = reserve(workspace.projected, rows * 3 * inner);
    float* context = reserve(workspace.context, rows * inner);
    weights.norm.apply(states, rows, normed);
    dense_forward(weights.input, normed, rows, qkv, workspace.dense, workspace.pool);

    const std::size_t examples = layout.lengths.size();
    // Start of each example's score block, which holds heads squares of its own length. With 2
    // heads and lengths 3 and 2 the offsets are 0, 18 and 26, the last being the total size.
    std::vector<std::size_t> score_offsets(examples + 1, 0);
    for (std::size_t b = 0; b < examples; ++b)
        score_offsets[b + 1] = score_offsets[b] + heads * layout.lengths[b] * layout.lengths[b];
    float* scores = reserve(workspace.scores, score_offsets.back());
    // Estimates a task as two products of length * length * head_dim, using the longest example,
    // so shorter ones are overestimated.
    const std::size_t cost = 2 * padded_length * padded_length * head_dim;
    // A task is one head of one example: with 4 heads, task 5 is example 1, head 1. Tasks write
    // disjoint parts of scores and context, so they need no locking.
    workspace.pool.parallel_for(examples * heads, items_per_chunk(cost), [&](std::size_t first, std::size_t last) {
      for (std::size_t task = first; task < last; ++task) {
        const std::size_t b = task / heads;
        const std::size_t h = task % heads;
        const std::size_t length = layout.lengths[b];
        const float* base = qkv + layout.offsets[b] * 3 * inner + h * head_dim;
        float* score = scores + score_offsets[b] + h * length * length;
        sgemm(false, true, length, length, head_dim, weights.query_scale, base, 3 * inner, base + inner, 3 * inner,
              0.0f, score, length);
        // The bias table is laid out for padded_length while scores are packed by length. With
        // padded_length 4 and length 3, head 1, i = 0, j = 2 reads bias[18] but updates score[2],
        // score already pointing at head 1.
        if (bias != nullptr)
            for (std::size_t i = 0; i < length; ++i)
                for (std::size_t j = 0; j < length; ++j)
                    score[i * length + j] += bias[(h * padded_length + i) * padded_length + j];
        softmax_rows(score, length, length);
        // Writes head_dim columns at stride inner, so the heads of a row end up next to each
        // other, ready for the output projection.
        sgemm(false, false, length, head_dim, length, 1.0f, score, length, base + 2 * inner, 3 * inner, 0.0f,
              context + layout.offsets[b] * inner + h * head_dim, inner);
      }
    });
    dense_forward(weights.output, context, rows, states, workspace.dense, workspace.pool, Activation::None, states);
}

}  // namespace

void Encoder::forward(const std::vector<std::vector<std::size_t>>& ids, Workspace& workspace,
                      EncoderOutput& output) const {
    const std::size_t dim = weights_.dim;
    output.dim = dim;
    output.offsets.assign(ids.size(), 0);
    output.lengths.assign(ids.size(), 0);
    std::size_t rows = 0;
    std::size_t padded_length = 0;
    for (std::size_t b = 0; b < ids.size(); ++b) {
        output.offsets[b] = rows;
        output.lengths[b] = ids[b].size();
        rows += ids[b].size();
        padded_length = std::max(padded_length, ids[b].size());
    }
    // Checking the last position of the longest example covers all the others. The guard keeps an
    // empty batch from wrapping 0 - 1 to a huge size_t.
    if (padded_length > 0)
        check_position(weights_, padded_length - 1);
    float* states = reserve(output.states, rows * dim);
    for (std::size_t b = 0; b < ids.size(); ++b) {
        for (std::size_t t = 0; t < ids[b].size(); ++t)
            embed_token(weights_, ids[b][t], t, states + (output.offsets[b] + t) * dim);
    }
    normalize_embeddings(weights_, states, rows, workspace);
    const float* bias = nullptr;
    if (weights_.relative_table) {
        // Computed once for the longest example and shared by the layers that ask for it; shorter
        // examples read the top-left corner of each head's square.
        const std::size_t heads = weights_.relative_table->shape[1];
        float* values = reserve(workspace.bias, heads * padded_length * padded_length);
        relative_position_bias(*weights_.relative_table, true, weights_.relative_max_distance, padded_length,
                               padded_length, 0, values);
        bias = values;
    }
    for (const LayerWeights& layer : weights_.layers) {
        encoder_attention(layer.self_attention, output, padded_length,
                          layer.self_attention.relative_bias ? bias : nullptr, workspace, states, rows);
        feed_forward(layer.ffn, weights_.activation, states, rows, workspace);
    }
    if (weights_.final_norm) {
        float* normed = reserve(workspace.normed, rows * dim);
        weights_.final_norm->apply(states, rows, normed);
        std::copy(normed, normed + rows * dim, states);
    }
}

}  // namespace ctranslate2::engine

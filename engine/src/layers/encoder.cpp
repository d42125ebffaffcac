/*
 * Encodes a batch of token sequences into states packed without padding. Encoder::forward lays out
 * the rows, embeds the tokens and runs the layers in place on output.states, while
 * list_example_rows turns the same offsets and lengths into attention groups, so no padding mask
 * is needed. The relative scores are computed once, before the layers, and must stay in the
 * workspace until the last one has run.
 */
#include <algorithm>

#include "layers/attention.h"
#include "layers/encoder.h"
#include "layers/stack.h"

namespace ctranslate2::engine {
namespace {

// Self-attention keys of packed examples: each example's rows attend to that example's rows only.
void list_example_rows(const EncoderOutput& layout, std::size_t inner, const float* bias, std::size_t padded_length,
                       const float* qkv, AttentionKeys& keys) {
    const std::size_t width = 3 * inner;
    for (std::size_t b = 0; b < layout.lengths.size(); ++b) {
        const float* example = qkv + layout.offsets[b] * width;
        KeyGroup group;
        group.first_query = layout.offsets[b];
        group.queries = layout.lengths[b];
        group.length = layout.lengths[b];
        group.keys = example + inner;
        group.values = example + 2 * inner;
        group.stride = width;
        group.bias = bias;
        // The score table is sized for the longest example, and shorter ones read its top left
        // corner, which fits because scores depend only on key minus query position. With
        // padded_length 10, head 1 and query 2 start at 100 + 20 = 120.
        group.bias_head_stride = padded_length * padded_length;
        group.bias_query_stride = padded_length;
        keys.groups.push_back(group);
    }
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
    // Lengths 3, 0 and 5 give offsets 0, 3 and 3, and 8 rows in total.
    for (std::size_t b = 0; b < ids.size(); ++b) {
        output.offsets[b] = rows;
        output.lengths[b] = ids[b].size();
        rows += ids[b].size();
        padded_length = std::max(padded_length, ids[b].size());
    }
    // embed_token does not check positions, so the highest one is checked up front. The guard
    // keeps 0 - 1 from wrapping around when there are no tokens.
    if (padded_length > 0)
        check_position(weights_, padded_length - 1);
    float* states = reserve(output.states, rows * dim);
    for (std::size_t b = 0; b < ids.size(); ++b) {
        for (std::size_t t = 0; t < ids[b].size(); ++t)
            embed_token(weights_, ids[b][t], t, states + (output.offsets[b] + t) * dim);
    }
    normalize_embeddings(weights_, states, rows, workspace);
    const float* bias = relative_position_scores(weights_, true, padded_length, padded_length, 0, workspace);
    for (const LayerWeights& layer : weights_.layers) {
        const AttentionWeights& attention = layer.self_attention;
        attention_block(
            attention, states, rows,
            [&](const float* qkv, AttentionKeys& keys) {
                list_example_rows(output, attention.inner, attention.relative_bias ? bias : nullptr, padded_length, qkv,
                                  keys);
            },
            workspace);
        feed_forward(layer.ffn, weights_.activation, states, rows, workspace);
    }
    if (weights_.final_norm) {
        float* normed = reserve(workspace.normed, rows * dim);
        weights_.final_norm->apply(states, rows, normed, workspace.pool);
        // The result must end up in output.states, as workspace.normed is overwritten by later
        // blocks.
        std::copy(normed, normed + rows * dim, states);
    }
}

}  // namespace ctranslate2::engine

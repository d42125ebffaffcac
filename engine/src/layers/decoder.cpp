/*
 * Decodes a batch one token per row at a time. initialize projects the encoder states once per
 * layer; after that, step computes logits for the current rows and advance records which row each
 * new row continues. step leaves state.step unchanged and advance increments it, so the two must
 * alternate. Cached keys and values stay where their step wrote them, and the ancestry table leads
 * a row back to its own history.
 */
#include <algorithm>

#include "layers/attention.h"
#include "layers/decoder.h"
#include "layers/row_blocks.h"
#include "layers/stack.h"

namespace ctranslate2::engine {

void Decoder::initialize(DecoderState& state, const EncoderOutput& encoded, std::size_t max_steps,
                         Workspace& workspace) const {
    const std::size_t layers = weights_.layers.size();
    // Examples are packed back to back, so the end of the last one is the total: lengths 3 and 5
    // give offsets 0 and 3, hence 8 rows. An empty batch gives 0.
    const std::size_t rows = encoded.offsets.empty() ? 0 : encoded.offsets.back() + encoded.lengths.back();
    state.memory.resize(layers);
    for (std::size_t l = 0; l < layers; ++l) {
        const DenseWeights& memory = weights_.layers[l].cross_attention->memory;
        float* kv = reserve(state.memory[l], rows * memory.out);
        dense_forward(memory, encoded.states.data(), rows, kv, workspace.dense, workspace.pool);
    }
    state.memory_offsets = encoded.offsets;
    state.memory_lengths = encoded.lengths;
    state.row_example.resize(encoded.lengths.size());
    for (std::size_t b = 0; b < state.row_example.size(); ++b)
        state.row_example[b] = b;
    // Only the layer count is set here. Step buffers left from an earlier batch may remain and are
    // overwritten as cache_step reaches their step.
    state.keys.resize(layers);
    state.values.resize(layers);
    state.ancestry_stride = std::max<std::size_t>(max_steps, 1);
    state.step = 0;
}

void Decoder::step(DecoderState& state, const std::size_t* tokens, std::size_t rows, float* logits,
                   Workspace& workspace) const {
    const std::size_t dim = weights_.dim;
    const std::size_t step = state.step;
    check_position(weights_, step);
    float* states = reserve(workspace.states, rows * dim);
    for (std::size_t r = 0; r < rows; ++r)
        embed_token(weights_, tokens[r], step, states + r * dim);
    normalize_embeddings(weights_, states, rows, workspace);
    // One query at position step against keys 0 to step: at step 3 the relative positions are -3,
    // -2, -1 and 0. All rows are at the same position, so one table serves every row and layer.
    const float* bias = relative_position_scores(weights_, false, 1, step + 1, step, workspace);
    for (std::size_t l = 0; l < weights_.layers.size(); ++l) {
        const LayerWeights& layer = weights_.layers[l];
        const AttentionWeights& self_attention = layer.self_attention;
        attention_block(
            self_attention, states, rows,
            [&](const float* qkv, AttentionKeys& keys) {
                // Caching must come before listing, because list_ancestors takes pointers into
                // this step's buffers for the row's attention to itself.
                cache_step(self_attention.inner, l, qkv, rows, state, workspace.pool);
                list_ancestors(self_attention.inner, l, self_attention.relative_bias ? bias : nullptr, rows, state,
                               keys);
            },
            workspace);
        attention_block(
            *layer.cross_attention, states, rows,
            [&](const float*, AttentionKeys& keys) { list_memory(layer.cross_attention->inner, l, rows, state, keys); },
            workspace);
        feed_forward(layer.ffn, weights_.activation, states, rows, workspace);
    }
    // The optional norm and scale write to separate workspace buffers, which are free again once
    // the last layer is done, and final_states follows the latest result.
    const float* final_states = states;
    if (weights_.final_norm) {
        float* normed = reserve(workspace.normed, rows * dim);
        weights_.final_norm->apply(states, rows, normed, workspace.pool);
        final_states = normed;
    }
    if (weights_.output_scale) {
        float* scaled = reserve(workspace.context, rows * dim);
        for (std::size_t i = 0; i < rows * dim; ++i)
            scaled[i] = final_states[i] * *weights_.output_scale;
        final_states = scaled;
    }
    dense_forward(weights_.projection, final_states, rows, logits, workspace.dense, workspace.pool);
}

void Decoder::cache_step(std::size_t inner, std::size_t layer, const float* qkv, std::size_t rows,
                         DecoderState& state, ThreadPool& pool) const {
    const std::size_t step = state.step;
    auto& keys = state.keys[layer];
    auto& values = state.values[layer];
    // The cache grows by one entry when a step is reached for the first time; a later batch finds
    // the entry already there.
    if (keys.size() <= step) {
        keys.resize(step + 1);
        values.resize(step + 1);
    }
    float* step_keys = reserve(keys[step], rows * inner);
    float* step_values = reserve(values[step], rows * inner);
    // A row of qkv is [Q | K | V], inner values each: with inner = 512, the keys of row 2 start at
    // 2 * 1536 + 512 = 3584. They are copied out because the next attention block reuses the
    // projection buffer.
    for_row_blocks(pool, rows, 2 * inner, 1, [&](std::size_t first, std::size_t last) {
        for (std::size_t r = first; r < last; ++r) {
            std::copy_n(qkv + r * 3 * inner + inner, inner, step_keys + r * inner);
            std::copy_n(qkv + r * 3 * inner + 2 * inner, inner, step_values + r * inner);
        }
    });
}

// Builds one group per row, with group.keys left null so that attend takes the gathered path. If
// row 1 at step 2 has ancestry {0, 2}, it reads row 0 of step 0, row 2 of step 1 and its own row 1
// of step 2.
void Decoder::list_ancestors(std::size_t inner, std::size_t layer, const float* bias, std::size_t rows,
                             const DecoderState& state, AttentionKeys& keys) const {
    const std::size_t step = state.step;
    const std::size_t length = step + 1;
    const auto& cached_keys = state.keys[layer];
    const auto& cached_values = state.values[layer];
    const std::uint32_t* ancestry = state.ancestry.data();
    const std::size_t stride = state.ancestry_stride;
    for (std::size_t r = 0; r < rows; ++r) {
        KeyGroup group;
        group.first_query = r;
        group.queries = 1;
        group.length = length;
        // An index is stored instead of a pointer because later push_back calls may reallocate
        // listed_keys.
        group.first_listed = keys.listed_keys.size();
        group.bias = bias;
        // With a single query per group, the scores of consecutive heads lie length values apart
        // and the query stride can stay 0.
        group.bias_head_stride = length;
        keys.groups.push_back(group);
        for (std::size_t t = 0; t < length; ++t) {
            // The ancestry covers earlier steps only; the current step's entry is written by
            // advance, so the row stands for itself here. At step 0 the table is not read at all.
            const std::size_t source_row = t == step ? r : ancestry[r * stride + t];
            keys.listed_keys.push_back(cached_keys[t].data() + source_row * inner);
            keys.listed_values.push_back(cached_values[t].data() + source_row * inner);
        }
    }
}

void Decoder::list_memory(std::size_t inner, std::size_t layer, std::size_t rows, const DecoderState& state,
                          AttentionKeys& keys) const {
    const float* memory = state.memory[layer].data();
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t example = state.row_example[r];
        // Neighbouring rows of one example, such as its beams, share a group and so one matrix
        // product per head: row_example {0, 0, 1} gives groups of 2 and 1 queries.
        if (r > 0 && example == state.row_example[r - 1]) {
            ++keys.groups.back().queries;
            continue;
        }
        KeyGroup group;
        group.first_query = r;
        group.queries = 1;
        group.length = state.memory_lengths[example];
        // Memory rows are [K | V], which makes the stride 2 * inner and puts the values inner
        // floats after the keys.
        group.keys = memory + state.memory_offsets[example] * 2 * inner;
        group.values = group.keys + inner;
        group.stride = 2 * inner;
        keys.groups.push_back(group);
    }
}

// Parents may repeat or leave rows out, so the number of rows can change between steps. At step 1,
// if old row 2 has history {0}, a new row with parent 2 gets {0, 2}. Both vectors must have one
// entry per new row.
void Decoder::advance(DecoderState& state, const std::vector<std::size_t>& parents,
                      const std::vector<std::size_t>& examples) const {
    const std::size_t step = state.step;
    const std::size_t stride = state.ancestry_stride;
    // The new table is built in a second buffer, since a parent's history may be needed again
    // after its row index has been reassigned. The swap below keeps both buffers for reuse.
    reserve(state.next_ancestry, parents.size() * stride);
    reserve(state.ancestry, parents.size() * stride);
    for (std::size_t r = 0; r < parents.size(); ++r) {
        const std::uint32_t* from = state.ancestry.data() + parents[r] * stride;
        std::uint32_t* to = state.next_ancestry.data() + r * stride;
        std::copy_n(from, step, to);
        if (step < stride)
            to[step] = static_cast<std::uint32_t>(parents[r]);
    }
    std::swap(state.ancestry, state.next_ancestry);
    state.row_example = examples;
    ++state.step;
}

}  // namespace ctranslate2::engine

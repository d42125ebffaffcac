/*
 * Runs a transformer decoder one token per row at a time, with cached attention keys and values.
 * initialize projects the encoder output once, then step and advance alternate: step stores the
 * new keys and values at index state.step, and advance records which row each new row continues
 * and moves the index on. Cached rows are never reordered; the ancestry table says where each
 * row's history lies. The sublayers update states in place and reuse the same workspace buffers,
 * so a result that must outlive a sublayer has to be copied out.
 */
#include <algorithm>

#include "decoder.h"
#include "gemm.h"
#include "kernels.h"
#include "relative_position.h"

namespace ctranslate2::engine {

void Decoder::initialize(DecoderState& state, const EncoderOutput& encoded, std::size_t max_steps,
                         Workspace& workspace) const {
    const std::size_t layers = weights_.layers.size();
    // The last example's end is taken as the total, so the examples have to be stored in order of
    // their offsets.
    const std::size_t rows = encoded.offsets.empty() ? 0 : encoded.offsets.back() + encoded.lengths.back();
    state.memory.resize(layers);
    for (std::size_t l = 0; l < layers; ++l) {
        const DenseWeights& memory = weights_.layers[l].cross_attention->memory;
        // Each memory row holds a key followed by a value, 2 * inner floats, in the form
        // cross_attention reads. Each layer must have cross-attention weights.
        float* kv = reserve(state.memory[l], rows * memory.out);
        dense_forward(memory, encoded.states.data(), rows, kv, workspace.dense, workspace.pool);
    }
    state.memory_offsets = encoded.offsets;
    state.memory_lengths = encoded.lengths;
    state.row_example.resize(encoded.lengths.size());
    // Decoding starts with one row per example; advance replaces this mapping when rows are
    // repeated, dropped or reordered.
    for (std::size_t b = 0; b < state.row_example.size(); ++b)
        state.row_example[b] = b;
    state.keys.resize(layers);
    state.values.resize(layers);
    // Room in the ancestry table for the steps of one row, so max_steps has to cover the steps the
    // caller will run.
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
    const float* bias = nullptr;
    if (weights_.relative_table) {
        const std::size_t heads = weights_.relative_table->shape[1];
        float* values = reserve(workspace.bias, heads * (step + 1));
        // One query, at position step, against step + 1 keys. The result is a run of step + 1
        // values per head, computed once and shared by the rows and by the layers that use it.
        relative_position_bias(*weights_.relative_table, false, weights_.relative_max_distance, 1, step + 1, step,
                               values);
        bias = values;
    }
    for (std::size_t l = 0; l < weights_.layers.size(); ++l) {
        const LayerWeights& layer = weights_.layers[l];
        self_attention(layer.self_attention, l, state, layer.self_attention.relative_bias ? bias : nullptr, states,
                       rows, workspace);
        cross_attention(*layer.cross_attention, l, state, states, rows, workspace);
        feed_forward(layer.ffn, weights_.activation, states, rows, workspace);
    }
    const float* final_states = states;
    if (weights_.final_norm) {
        // The layers are finished with normed and context by now, so the final norm and the
        // scaling can borrow them.
        float* normed = reserve(workspace.normed, rows * dim);
        weights_.final_norm->apply(states, rows, normed);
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

// Attends from each row's newest token to itself and its ancestors. Only the new token is
// projected; earlier keys and values come from the cache, so the work of a step grows with its
// length but not with its square.
void Decoder::self_attention(const AttentionWeights& weights, std::size_t layer, DecoderState& state,
                             const float* bias, float* states, std::size_t rows, Workspace& workspace) const {
    const std::size_t dim = weights.norm.dim();
    const std::size_t inner = weights.inner;
    const std::size_t heads = weights.heads;
    const std::size_t head_dim = weights.head_dim();
    const std::size_t step = state.step;
    float* normed = reserve(workspace.normed, rows * dim);
    float* qkv = reserve(workspace.projected, rows * 3 * inner);
    float* context = reserve(workspace.context, rows * inner);
    weights.norm.apply(states, rows, normed);
    dense_forward(weights.input, normed, rows, qkv, workspace.dense, workspace.pool);

    auto& keys = state.keys[layer];
    auto& values = state.values[layer];
    // Entries left from an earlier decoding are kept and overwritten, which reuses their memory.
    if (keys.size() <= step) {
        keys.resize(step + 1);
        values.resize(step + 1);
    }
    float* step_keys = reserve(keys[step], rows * inner);
    float* step_values = reserve(values[step], rows * inner);
    for (std::size_t r = 0; r < rows; ++r) {
        // A projected row is query, key, value, each inner floats: with inner = 8, row 1 has its
        // key at 32 and its value at 40. They are copied because cross_attention overwrites
        // workspace.projected.
        std::copy_n(qkv + r * 3 * inner + inner, inner, step_keys + r * inner);
        std::copy_n(qkv + r * 3 * inner + 2 * inner, inner, step_values + r * inner);
    }
    const std::size_t length = step + 1;
    float* scores = reserve(workspace.scores, rows * heads * length);
    // Per row, the cached key and value rows of its ancestors at every step.
    const float** key_rows = reserve(workspace.key_rows, rows * length);
    const float** value_rows = reserve(workspace.value_rows, rows * length);
    const std::uint32_t* ancestry = state.ancestry.data();
    const std::size_t stride = state.ancestry_stride;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t t = 0; t < length; ++t) {
            // The current step's keys are stored under the row itself, as advance has not recorded
            // that step yet; older ones are found through ancestry. At step 0 ancestry is
            // therefore not read at all.
            const std::size_t source_row = t == step ? r : ancestry[r * stride + t];
            key_rows[r * length + t] = keys[t].data() + source_row * inner;
            value_rows[r * length + t] = values[t].data() + source_row * inner;
        }
    }
    // One task is one head of one row: with 4 heads, task 6 is row 1, head 2. Each writes its own
    // slice of scores and context, so the tasks need no locks.
    workspace.pool.parallel_for(rows * heads, items_per_chunk(2 * length * head_dim), [&](std::size_t first,
                                                                                      std::size_t last) {
        for (std::size_t task = first; task < last; ++task) {
            const std::size_t r = task / heads;
            const std::size_t h = task % heads;
            attend_gathered(qkv + r * 3 * inner + h * head_dim, key_rows + r * length, value_rows + r * length,
                            h * head_dim, length, head_dim, weights.query_scale,
                            bias != nullptr ? bias + h * length : nullptr, scores + task * length,
                            context + r * inner + h * head_dim);
        }
    });
    // The work so far went to workspace buffers, so states still holds the sublayer's input when
    // it is passed here as both destination and last argument.
    dense_forward(weights.output, context, rows, states, workspace.dense, workspace.pool, Activation::None, states);
}

void Decoder::cross_attention(const AttentionWeights& weights, std::size_t layer, const DecoderState& state,
                              float* states, std::size_t rows, Workspace& workspace) const {
    const std::size_t dim = weights.norm.dim();
    const std::size_t inner = weights.inner;
    const std::size_t heads = weights.heads;
    const std::size_t head_dim = weights.head_dim();
    float* normed = reserve(workspace.normed, rows * dim);
    float* queries = reserve(workspace.projected, rows * inner);
    float* context = reserve(workspace.context, rows * inner);
    weights.norm.apply(states, rows, normed);
    dense_forward(weights.input, normed, rows, queries, workspace.dense, workspace.pool);

    // Groups of contiguous rows that belong to the same example share that example's memory.
    std::vector<std::size_t>& groups = workspace.groups;
    groups.clear();
    // For row_example {0, 0, 1} the groups become {0, 2, 3}; the closing entry gives the last
    // group its end. Rows of one example that are not adjacent form separate groups, which costs
    // speed but not correctness.
    for (std::size_t r = 0; r < rows; ++r)
        if (r == 0 || state.row_example[r] != state.row_example[r - 1])
            groups.push_back(r);
    groups.push_back(rows);
    std::size_t max_length = 0;
    for (std::size_t g = 0; g + 1 < groups.size(); ++g)
        max_length = std::max(max_length, state.memory_lengths[state.row_example[groups[g]]]);
    float* scores = reserve(workspace.scores, rows * heads * max_length);
    const float* memory = state.memory[layer].data();
    const std::size_t tasks = (groups.size() - 1) * heads;
    // An estimate from the average group size: 3 rows in 2 groups with 4 heads give 12 / 8 = 1 row
    // per task. It only affects how the work is divided.
    const std::size_t cost = 2 * (rows * heads / tasks) * max_length * head_dim;
    workspace.pool.parallel_for(tasks, items_per_chunk(cost), [&](std::size_t first_task, std::size_t last_task) {
      for (std::size_t task = first_task; task < last_task; ++task) {
        const std::size_t g = task / heads;
        const std::size_t h = task % heads;
        const std::size_t first = groups[g];
        const std::size_t count = groups[g + 1] - first;
        const std::size_t example = state.row_example[first];
        const std::size_t length = state.memory_lengths[example];
        const float* example_memory = memory + state.memory_offsets[example] * 2 * inner;
        // Earlier groups occupy first * heads rows of scores and earlier heads of this group h *
        // count. With first = 2, count = 1 and 4 heads, head 3 gets row 11, the last of 12.
        // Spacing by max_length keeps the slices apart although examples differ in length.
        float* score = scores + (first * heads + h * count) * max_length;
        // Queries times transposed keys gives count x length scores, packed with stride length.
        // The stride 2 * inner steps over the values between the keys. As length is the example's
        // own, no padding needs masking.
        sgemm(false, true, count, length, head_dim, weights.query_scale, queries + first * inner + h * head_dim,
              inner, example_memory + h * head_dim, 2 * inner, 0.0f, score, length);
        softmax_rows(score, count, length);
        // The values start inner floats after the keys of the same memory row.
        sgemm(false, false, count, head_dim, length, 1.0f, score, length, example_memory + inner + h * head_dim,
              2 * inner, 0.0f, context + first * inner + h * head_dim, inner);
      }
    });
    dense_forward(weights.output, context, rows, states, workspace.dense, workspace.pool, Activation::None, states);
}

void Decoder::advance(DecoderState& state, const std::vector<std::size_t>& parents,
                      const std::vector<std::size_t>& examples) const {
    const std::size_t step = state.step;
    const std::size_t stride = state.ancestry_stride;
    reserve(state.next_ancestry, parents.size() * stride);
    // Rows can increase in number, so ancestry is sized as well; it must keep its contents, since
    // the loop reads the parents' histories from it.
    reserve(state.ancestry, parents.size() * stride);
    for (std::size_t r = 0; r < parents.size(); ++r) {
        // Writes to a second table, because several rows may share a parent and a parent's entry
        // may be needed after its own row is replaced. If parents are {0, 0} after step 0 and {1,
        // 0} after step 1, the histories become {0, 1} and {0, 0}.
        const std::uint32_t* from = state.ancestry.data() + parents[r] * stride;
        std::uint32_t* to = state.next_ancestry.data() + r * stride;
        std::copy_n(from, step, to);
        if (step < stride)
            to[step] = static_cast<std::uint32_t>(parents[r]);
    }
    std::swap(state.ancestry, state.next_ancestry);
    // examples needs one entry per parent, with rows of the same example next to each other for
    // the best grouping in cross_attention.
    state.row_example = examples;
    // Comes last, as the code above still refers to the step that just ran.
    ++state.step;
}

}  // namespace ctranslate2::engine

/*
 * Normalizes and projects a batch of packed rows, asks the caller's source which keys the query
 * rows see, then runs one pool task per group and head. A task writes its own rows and head
 * columns of the shared context buffer, so tasks need no locking. The output projection then adds
 * the result to states. Groups may point into workspace.projected, so that buffer must stay
 * unchanged until the tasks finish.
 */
#include <algorithm>

#include "cpu/gemm.h"
#include "cpu/kernels.h"
#include "layers/attention.h"
#include "thread_pool.h"
#include "workspace.h"

namespace ctranslate2::engine {

void AttentionKeys::clear() {
    groups.clear();
    listed_keys.clear();
    listed_values.clear();
}

namespace {

// One head of one group: scores, softmax and the weighted sum of values into context.
void attend(const AttentionKeys& keys, const KeyGroup& group, std::size_t h, std::size_t head_dim, float scale,
            const float* queries, std::size_t query_stride, float* scores, float* context, std::size_t inner) {
    const std::size_t offset = h * head_dim;
    const float* query = queries + group.first_query * query_stride + offset;
    float* output = context + group.first_query * inner + offset;
    const float* bias = group.bias != nullptr ? group.bias + h * group.bias_head_stride : nullptr;
    if (group.keys == nullptr) {
        // The listed pointers mark the start of full rows, so one list serves all heads and the
        // head's offset is passed separately.
        attend_gathered(query, keys.listed_keys.data() + group.first_listed,
                        keys.listed_values.data() + group.first_listed, offset, group.length, head_dim, scale, bias,
                        scores, output);
        return;
    }
    const std::size_t length = group.length;
    sgemm(false, true, group.queries, length, head_dim, scale, query, query_stride, group.keys + offset, group.stride,
          0.0f, scores, length);
    // The bias has to go in before the softmax, as it shifts scores and not probabilities. Its row
    // stride may exceed length when the table was built for a longer example.
    if (bias != nullptr)
        for (std::size_t i = 0; i < group.queries; ++i)
            for (std::size_t j = 0; j < length; ++j)
                scores[i * length + j] += bias[i * group.bias_query_stride + j];
    softmax_rows(scores, group.queries, length);
    sgemm(false, false, group.queries, head_dim, length, 1.0f, scores, length, group.values + offset, group.stride,
          0.0f, output, inner);
}

}  // namespace

void attention_block(const AttentionWeights& weights, float* states, std::size_t rows, const AttentionKeySource& source,
                     Workspace& workspace) {
    const std::size_t dim = weights.norm.dim();
    const std::size_t inner = weights.inner;
    const std::size_t heads = weights.heads;
    const std::size_t head_dim = weights.head_dim();
    const std::size_t width = weights.input.out;
    float* normed = reserve(workspace.normed, rows * dim);
    float* projected = reserve(workspace.projected, rows * width);
    float* context = reserve(workspace.context, rows * inner);
    weights.norm.apply(states, rows, normed, workspace.pool);
    dense_forward(weights.input, normed, rows, projected, workspace.dense, workspace.pool);

    AttentionKeys& keys = workspace.attention_keys;
    // Sources append to these lists, so groups left from the previous attention call would be
    // attended again without this.
    keys.clear();
    source(projected, keys);
    std::size_t largest = 0;  // scores of one group and head
    for (const KeyGroup& group : keys.groups)
        largest = std::max(largest, group.queries * group.length);
    // Every task gets its own slice of the size of the largest group. With 8 heads and largest =
    // 20, task 13 is group 1, head 5, and its scores start at 260.
    float* scores = reserve(workspace.scores, keys.groups.size() * heads * largest);
    const std::size_t cost = 2 * largest * head_dim;
    workspace.pool.parallel_for(keys.groups.size() * heads, items_per_chunk(cost),
                                [&](std::size_t first, std::size_t last) {
                                    for (std::size_t task = first; task < last; ++task)
                                        attend(keys, keys.groups[task / heads], task % heads, head_dim,
                                               weights.query_scale, projected, width, scores + task * largest, context,
                                               inner);
                                });
    // Passing states as both output and residual makes dense_forward compute into a scratch
    // buffer, so the old states are still there to be added.
    dense_forward(weights.output, context, rows, states, workspace.dense, workspace.pool, Activation::None, states);
}

}  // namespace ctranslate2::engine

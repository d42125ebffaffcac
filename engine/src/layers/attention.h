#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "models/transformer_weights.h"

namespace ctranslate2::engine {

struct Workspace;

// Consecutive query rows that attend to the same keys and values. A key or value row holds every head
// (head h at h * head width). The keys are either contiguous rows (keys + t * stride, one matrix product
// per head) or, for a single query row, rows listed by pointer (the decoder's cache of its ancestors).
struct KeyGroup {
    std::size_t first_query = 0;
    std::size_t queries = 0;
    std::size_t length = 0;  // keys
    const float* keys = nullptr;
    const float* values = nullptr;
    std::size_t stride = 0;
    std::size_t first_listed = 0;  // when keys is null: rows at AttentionKeys::listed_keys[first_listed ..]
    // Additive scores or null: for query i of the group and head h, length values at
    // bias + h * bias_head_stride + i * bias_query_stride.
    const float* bias = nullptr;
    std::size_t bias_head_stride = 0;
    std::size_t bias_query_stride = 0;
};

// Which keys each query row sees: the masks (an example's own rows, a beam's ancestors, an example's encoder
// memory) and the caches are all expressed by these groups.
struct AttentionKeys {
    std::vector<KeyGroup> groups;
    std::vector<const float*> listed_keys;
    std::vector<const float*> listed_values;

    void clear();
};

// Fills the keys for the rows of one attention call from projected, the input projection of the normalized
// states ([rows, weights.input.out]: queries first, then keys and values in self-attention).
using AttentionKeySource = std::function<void(const float* projected, AttentionKeys& keys)>;

// The pre-norm attention block of every stack, residual included:
// states += output(attention(queries of input(norm(states)), keys and values chosen by source)).
void attention_block(const AttentionWeights& weights, float* states, std::size_t rows, const AttentionKeySource& source,
                     Workspace& workspace);

}  // namespace ctranslate2::engine

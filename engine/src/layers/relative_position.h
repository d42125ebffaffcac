#pragma once

#include <cstddef>

#include "tensor.h"

namespace ctranslate2::engine {

// Bucket of the relative position key - query, as in T5: exact buckets for small distances, then
// logarithmic buckets up to max_distance. Bidirectional buckets use half of the buckets per direction;
// unidirectional ones only look at earlier keys.
std::size_t relative_position_bucket(long relative_position, bool bidirectional, std::size_t num_buckets,
                                     std::size_t max_distance);

// bias[h, i, j] = table[bucket(j - (i + query_offset)), h] for a [buckets, heads] table.
void relative_position_bias(const Tensor& table, bool bidirectional, std::size_t max_distance, std::size_t queries,
                            std::size_t keys, std::size_t query_offset, float* bias);

}  // namespace ctranslate2::engine

/*
 * Turns signed distances between query and key into scores per head. relative_position_bias walks
 * every query-key pair, maps the distance to a bucket and copies that bucket's row of the table,
 * one value per head.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layers/relative_position.h"

namespace ctranslate2::engine {

std::size_t relative_position_bucket(long relative_position, bool bidirectional, std::size_t num_buckets,
                                     std::size_t max_distance) {
    std::size_t buckets = num_buckets;
    std::size_t base = 0;
    long distance = 0;
    if (bidirectional) {
        buckets = num_buckets / 2;
        // Keys after the query use the upper half; distance 0 falls in the lower.
        base = relative_position > 0 ? buckets : 0;
        distance = std::labs(relative_position);
    } else {
        // Later keys all clamp to distance 0.
        distance = std::max(-relative_position, 0L);
    }
    const std::size_t max_exact = buckets / 2;
    const auto unsigned_distance = static_cast<std::size_t>(distance);
    if (unsigned_distance < max_exact)
        return base + unsigned_distance;
    // With 32 bidirectional buckets and max_distance 128, max_exact is 8: relative position 20
    // gives log(2.5) / log(16) * 8 = 2.6, so bucket 10, and base 16 makes it 26.
    const float log_ratio = std::log(static_cast<float>(max_distance) / static_cast<float>(max_exact));
    const float t1 = static_cast<float>(distance) / static_cast<float>(max_exact);
    const float t2 = std::log(t1);
    const float t3 = t2 / log_ratio;
    const float t4 = t3 * static_cast<float>(buckets - max_exact);
    const float t5 = static_cast<float>(max_exact) + t4;
    const auto bucket = static_cast<std::size_t>(static_cast<long>(t5));
    // Distances at or beyond max_distance share the last bucket.
    return base + std::min(bucket, buckets - 1);
}

void relative_position_bias(const Tensor& table, bool bidirectional, std::size_t max_distance, std::size_t queries,
                            std::size_t keys, std::size_t query_offset, float* bias) {
    const std::size_t num_buckets = table.shape[0];
    const std::size_t heads = table.shape[1];
    const float* values = table.data<float>();
    for (std::size_t i = 0; i < queries; ++i) {
        for (std::size_t j = 0; j < keys; ++j) {
            // With query_offset 3 and one query, keys 0 to 3 give -3 to 0.
            const long relative = static_cast<long>(j) - static_cast<long>(i + query_offset);
            const std::size_t bucket = relative_position_bucket(relative, bidirectional, num_buckets, max_distance);
            for (std::size_t h = 0; h < heads; ++h)
                bias[(h * queries + i) * keys + j] = values[bucket * heads + h];
        }
    }
}

}  // namespace ctranslate2::engine

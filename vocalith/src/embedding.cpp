/*
 * Measures how far apart two embeddings lie: components that all differ by 0.5 give 0.5, whatever
 * embedding_size is.
 */
#include "embedding.h"

#include <cmath>

namespace halvora::vocalith {

double embedding_distance(const Embedding& a, const Embedding& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < embedding_size; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    return std::sqrt(sum / embedding_size);
}

}  // namespace halvora::vocalith

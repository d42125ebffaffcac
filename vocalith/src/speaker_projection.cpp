/*
 * Turns window features into an embedding, either by multiplying them with the projection matrix
 * or by copying the leading features unchanged.
 */
#include "speaker_projection.h"

#include <algorithm>

namespace halvora::vocalith {

// unprojected_embedding copies this many features from the front; a different block size would cut
// the block short or mix in other features.
static_assert(embedding_size == window_layout::voiced_means, "the unprojected embedding is the first feature block");

Embedding project_embedding(const WindowFeatures& features) {
    Embedding out{};
    for (std::size_t row = 0; row < speaker_projection_rows; ++row) {
        double sum = 0.0;
        for (std::size_t i = 0; i < window_layout::count; ++i) {
            sum += static_cast<double>(speaker_projection[row][i]) * static_cast<double>(features[i]);
        }
        out[row] = static_cast<float>(sum);
    }
    return out;
}

Embedding unprojected_embedding(const WindowFeatures& features) {
    Embedding out{};
    std::copy_n(features.begin(), embedding_size, out.begin());
    return out;
}

}  // namespace halvora::vocalith

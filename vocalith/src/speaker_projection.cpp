#include "speaker_projection.h"

namespace halvora::vocalith {

Embedding project_embedding(const Embedding& embedding) {
    Embedding out{};
    for (std::size_t row = 0; row < speaker_projection_rows; ++row) {
        double sum = 0.0;
        for (std::size_t i = 0; i < embedding_size; ++i) {
            sum += static_cast<double>(speaker_projection[row][i]) * static_cast<double>(embedding[i]);
        }
        out[row] = static_cast<float>(sum);
    }
    return out;
}

}  // namespace halvora::vocalith

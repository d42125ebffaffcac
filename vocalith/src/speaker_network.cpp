#include "speaker_network.h"

#include <cmath>

namespace halvora::vocalith {

Embedding network_embedding(const WindowFeatures& features) {
    const auto& weights = speaker_network;
    std::array<double, speaker_network_hidden> hidden{};
    for (std::size_t unit = 0; unit < speaker_network_hidden; ++unit) {
        double sum = static_cast<double>(weights.hidden_bias[unit]);
        for (std::size_t i = 0; i < window_layout::count; ++i) {
            sum += static_cast<double>(weights.hidden_weights[unit][i]) * static_cast<double>(features[i]);
        }
        hidden[unit] = std::tanh(sum);
    }
    Embedding out{};
    for (std::size_t row = 0; row < speaker_network_rows; ++row) {
        double sum = static_cast<double>(weights.output_bias[row]);
        for (std::size_t unit = 0; unit < speaker_network_hidden; ++unit) {
            sum += static_cast<double>(weights.output_weights[row][unit]) * hidden[unit];
        }
        out[row] = static_cast<float>(sum);
    }
    return out;
}

}  // namespace halvora::vocalith

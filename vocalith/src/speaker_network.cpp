/*
 * Computes the speaker embedding of one window by feeding its features through each member's tanh
 * layer and adding the members' linear outputs onto one shared bias. Sums run in double and are
 * narrowed to float once at the end.
 */
#include "speaker_network.h"

#include <cmath>

namespace halvora::vocalith {

namespace {

std::array<double, speaker_network_hidden> hidden_units(const SpeakerNetworkMember& member,
                                                        const WindowFeatures& features) {
    std::array<double, speaker_network_hidden> hidden{};
    for (std::size_t unit = 0; unit < speaker_network_hidden; ++unit) {
        double sum = static_cast<double>(member.hidden_bias[unit]);
        for (std::size_t i = 0; i < window_layout::count; ++i) {
            sum += static_cast<double>(member.hidden_weights[unit][i]) * static_cast<double>(features[i]);
        }
        // Bounds each unit to -1 to 1, so even extreme features move an output row by no more than
        // the sum of its absolute weights.
        hidden[unit] = std::tanh(sum);
    }
    return hidden;
}

}  // namespace

Embedding network_embedding(const WindowFeatures& features) {
    const auto& weights = speaker_network;
    std::array<double, speaker_network_rows> sums{};
    for (std::size_t row = 0; row < speaker_network_rows; ++row) {
        // The bias belongs to the combined output, so it goes in once here and not once per
        // member.
        sums[row] = static_cast<double>(weights.output_bias[row]);
    }
    for (const auto& member : weights.members) {
        const auto hidden = hidden_units(member, features);
        for (std::size_t row = 0; row < speaker_network_rows; ++row) {
            for (std::size_t unit = 0; unit < speaker_network_hidden; ++unit) {
                sums[row] += static_cast<double>(member.output_weights[row][unit]) * hidden[unit];
            }
        }
    }
    Embedding out{};
    for (std::size_t row = 0; row < speaker_network_rows; ++row) {
        out[row] = static_cast<float>(sums[row]);
    }
    return out;
}

}  // namespace halvora::vocalith

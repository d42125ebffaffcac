#pragma once

#include <array>
#include <cstddef>

#include "embedding.h"
#include "window_features.h"

namespace halvora::vocalith {

// Small networks from the window features to the speaker embedding, each with one hidden layer of tanh
// units, whose linear output layers add up. Trained on the tuning conversations so that the windows of one
// voice stay together across its turns and the voices of one conversation lie apart
// (scripts/audio/speaker_network.py, which folds the features' standardisation into the hidden layers,
// makes several members from different random starts into one output through the principal directions of
// their outputs side by side, and scales the output so that distances within a speaker keep the range they
// have in the unprojected embedding).
inline constexpr std::size_t speaker_network_members = 1;
inline constexpr std::size_t speaker_network_hidden = 32;
inline constexpr std::size_t speaker_network_rows = 20;
static_assert(speaker_network_rows <= embedding_size);

struct SpeakerNetworkMember {
    std::array<std::array<float, window_layout::count>, speaker_network_hidden> hidden_weights;
    std::array<float, speaker_network_hidden> hidden_bias;
    std::array<std::array<float, speaker_network_hidden>, speaker_network_rows> output_weights;
};

struct SpeakerNetworkWeights {
    std::array<SpeakerNetworkMember, speaker_network_members> members;
    std::array<float, speaker_network_rows> output_bias;
};

extern const SpeakerNetworkWeights speaker_network;

// The network's output for the features, followed by zeros.
Embedding network_embedding(const WindowFeatures& features);

}  // namespace halvora::vocalith

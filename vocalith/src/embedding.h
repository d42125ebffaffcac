#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace halvora::vocalith {

// A speaker embedding: the mean and the spread of cepstral coefficients 1 to 19 over the speech
// frames of a window, each divided by that coefficient's running spread over all speech so far,
// and the median log2 pitch of its voiced frames (the first block of window_features.h); with the
// speaker projection on, the coordinates of all the window's features along the directions of
// speaker_projection.h instead.
inline constexpr std::size_t embedding_size = 39;
using Embedding = std::array<float, embedding_size>;

// The remembered windows of each speaker slot, slot 0 first.
using SlotWindows = std::vector<std::vector<Embedding>>;

// Root mean square of the differences.
double embedding_distance(const Embedding& a, const Embedding& b);

}  // namespace halvora::vocalith

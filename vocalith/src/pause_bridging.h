#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace halvora::vocalith {

// The speech probabilities of frames first to first + count - 1 of speech with short pauses
// bridged: a dip between two stretches of speech at most max_gap frames apart (max_gap rounded
// down to an even number) rises to the lower of their levels, while the onset and tail of speech
// and longer pauses stay as they are. Frames up to max_gap before and after the range are looked at,
// as far as speech holds them.
std::vector<float> bridge_pauses(std::span<const float> speech, std::size_t first, std::size_t count,
                                 std::size_t max_gap);

}  // namespace halvora::vocalith

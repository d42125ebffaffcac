#include "pause_bridging.h"

#include <algorithm>

namespace halvora::vocalith {
namespace {

// The highest probability within radius frames of frame (as far as speech holds frames).
float highest_near(std::span<const float> speech, std::size_t frame, std::size_t radius) {
    const auto first = speech.begin() + static_cast<std::ptrdiff_t>(frame - std::min(frame, radius));
    const auto end = speech.begin() + static_cast<std::ptrdiff_t>(std::min(speech.size(), frame + radius + 1));
    return *std::max_element(first, end);
}

}  // namespace

std::vector<float> bridge_pauses(std::span<const float> speech, std::size_t first, std::size_t count,
                                 std::size_t max_gap) {
    // A closing: the highest probability within half the gap of a frame, then the lowest of those
    // within half the gap.
    const std::size_t radius = max_gap / 2;
    const std::size_t from = first - std::min(first, radius);
    const std::size_t to = std::min(speech.size(), first + count + radius);
    std::vector<float> dilated(to - from);
    for (std::size_t f = from; f < to; ++f) {
        dilated[f - from] = highest_near(speech, f, radius);
    }
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t frame = first + i;
        const std::size_t low = frame - std::min(frame - from, radius);
        const std::size_t high = std::min(to, frame + radius + 1);
        const float closed = *std::min_element(dilated.begin() + static_cast<std::ptrdiff_t>(low - from),
                                               dilated.begin() + static_cast<std::ptrdiff_t>(high - from));
        out[i] = std::max(speech[frame], closed);
    }
    return out;
}

}  // namespace halvora::vocalith

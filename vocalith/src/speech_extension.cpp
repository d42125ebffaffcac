/*
 * Walks the frames once, run by run, and raises a run only after its end shows whether it held
 * speech.
 */
#include "speech_extension.h"

#include <algorithm>
#include <cstddef>

namespace halvora::vocalith {
namespace {

// Where a probability counts as active, as in the rows' turns.
constexpr float active_probability = 0.5F;

}  // namespace

std::vector<float> extend_speech(std::span<const float> speech, std::span<const float> extendable) {
    std::vector<float> out(speech.begin(), speech.end());
    // Frames past the shorter span keep their speech value.
    const std::size_t n = std::min(speech.size(), extendable.size());
    std::size_t f = 0;
    while (f < n) {
        if (speech[f] <= active_probability && extendable[f] <= active_probability) {
            ++f;
            continue;
        }
        const std::size_t run_first = f;
        bool holds_speech = false;
        // Speech 0.2, 0.7, 0.1 with extendable 0.6, 0.8, 0.3 gives 0.6, 0.8, 0.1: the run ends
        // before the third frame.
        while (f < n && (speech[f] > active_probability || extendable[f] > active_probability)) {
            holds_speech = holds_speech || speech[f] > active_probability;
            ++f;
        }
        if (holds_speech) {
            for (std::size_t r = run_first; r < f; ++r) {
                out[r] = std::max(speech[r], extendable[r]);
            }
        }
    }
    return out;
}

}  // namespace halvora::vocalith

#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "frame_layout.h"

namespace halvora::vocalith {

// Fundamental frequency of voiced speech per frame, from the normalised autocorrelation of the
// latest 30 ms, taken at 8 000 Hz (pairs of samples averaged), between 60 and 400 Hz.
class PitchTracker {
public:
    // Takes the next frame's samples into the window.
    void push(std::span<const float, samples_per_frame> samples);
    // log2 of the fundamental frequency in Hz of the current window, or 0 when it is not clearly
    // periodic.
    float estimate() const;

private:
    static constexpr std::size_t window = 240;  // 30 ms at 8 000 Hz
    std::array<float, window> history_{};
};

}  // namespace halvora::vocalith

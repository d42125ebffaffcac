#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vocalith/src/frame_layout.h"

namespace halvora::diarization {

// One speaker turn in seconds: [start, end) on one speaker slot.
struct Turn {
    double start = 0.0;
    double end = 0.0;
    std::int32_t speaker = 0;
};

// Turns a stream of per-frame activity probabilities (one row of speaker slots per frame) into speaker
// turns with a plain threshold of 0.5 per slot. Every frame is consumed exactly once, in order.
class ProbabilityTurns {
public:
    static constexpr int speaker_count = static_cast<int>(vocalith::speaker_slots);
    static constexpr float activity_threshold = 0.5F;
    static constexpr double frames_per_second = vocalith::frames_per_second;

    ProbabilityTurns();

    // probabilities holds the rows of frames [first_frame, end_frame); only the rows from
    // next_frame() on are used. Throws Failure::inference_failed on an inconsistent window or a
    // probability that is not a finite value from 0 to 1.
    void append(std::span<const float> probabilities, long first_frame, long end_frame);

    long next_frame() const noexcept { return consumed_frames_; }

    // Closes the open turns and returns every turn sorted by start, end, then speaker.
    std::vector<Turn> finish();

private:
    long consumed_frames_ = 0;
    std::array<long, speaker_count> open_start_{};
    std::vector<Turn> turns_;
};

}  // namespace halvora::diarization

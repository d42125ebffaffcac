/*
 * Applies the threshold to each speaker slot and keeps the start frame of its open turn between
 * calls. append closes turns as activity drops, and finish closes the rest at the last consumed
 * frame.
 */
#include "diarization/probability_turns.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "diarization/failure.h"

namespace halvora::diarization {

ProbabilityTurns::ProbabilityTurns() {
    // -1 marks a slot without an open turn. Zero would mean a turn open since frame 0.
    open_start_.fill(-1);
}

void ProbabilityTurns::append(std::span<const float> probabilities, long first_frame, long end_frame) {
    // A window may overlap consumed frames but not leave a gap: with 20 consumed, frames 10 to 30
    // are accepted and the first ten rows skipped.
    if (first_frame < 0 || consumed_frames_ > end_frame || consumed_frames_ < first_frame ||
        probabilities.size() % speaker_count != 0 ||
        probabilities.size() / speaker_count != static_cast<std::size_t>(end_frame - first_frame)) {
        throw Failure::inference_failed;
    }
    for (long frame = consumed_frames_; frame < end_frame; ++frame) {
        const auto row =
            probabilities.subspan(static_cast<std::size_t>(frame - first_frame) * speaker_count, speaker_count);
        for (int slot = 0; slot < speaker_count; ++slot) {
            const float p = row[static_cast<std::size_t>(slot)];
            if (!(p >= 0.0F && p <= 1.0F)) {  // also refuses NaN and the infinities
                throw Failure::inference_failed;
            }
            long& start = open_start_[static_cast<std::size_t>(slot)];
            // Exactly 0.5 changes nothing: an open turn stays open, a closed one closed.
            if (start >= 0 && p < activity_threshold) {
                turns_.push_back({static_cast<double>(start) / frames_per_second,
                                  static_cast<double>(frame) / frames_per_second, slot});
                start = -1;
            } else if (start < 0 && p > activity_threshold) {
                start = frame;
            }
        }
        consumed_frames_ = frame + 1;
    }
}

std::vector<Turn> ProbabilityTurns::finish() {
    for (int slot = 0; slot < speaker_count; ++slot) {
        long& start = open_start_[static_cast<std::size_t>(slot)];
        if (start >= 0) {
            turns_.push_back({static_cast<double>(start) / frames_per_second,
                              static_cast<double>(consumed_frames_) / frames_per_second, slot});
            start = -1;
        }
    }
    std::sort(turns_.begin(), turns_.end(), [](const Turn& a, const Turn& b) {
        return std::tie(a.start, a.end, a.speaker) < std::tie(b.start, b.end, b.speaker);
    });
    // Hands the turns over; the consumed frame count stays.
    return std::exchange(turns_, {});
}

}  // namespace halvora::diarization

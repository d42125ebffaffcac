/*
 * Turns the level of each frame into two probabilities by comparing it with a tracked noise floor;
 * the floor and the held probability carry over, so frames must come in time order.
 */
#include "speech_activity.h"

#include <algorithm>
#include <cmath>

#include "frame_layout.h"

namespace halvora::vocalith {
namespace {

// After the level falls, the held probability sinks from 1 to this over hangover_seconds.
constexpr double hangover_end_probability = 0.5;

}  // namespace

// A hangover of 20 frames gives a fall of 0.025 per frame; without one, the fall of 1 clears the
// hold at the next frame.
SpeechActivity::SpeechActivity(const DetectorSettings& settings)
    : settings_(settings),
      floor_rise_per_frame_(settings.floor_rise_db_per_second / frames_per_second),
      hangover_fall_per_frame_(settings.hangover_seconds > 0.0
                                   ? (1.0 - hangover_end_probability) / (settings.hangover_seconds * frames_per_second)
                                   : 1.0) {}

SpeechActivity::Frame SpeechActivity::next_frame(double level) {
    if (!floor_known_ || level < noise_floor_db_) {
        noise_floor_db_ = level;
        floor_known_ = true;
    } else {
        // The rise is capped at the gap, so the floor cannot overshoot the level.
        noise_floor_db_ += std::min(floor_rise_per_frame_, level - noise_floor_db_);
    }
    const auto above = [&](double margin_db) {
        // With a floor of -80, a margin of 10 and a minimum of -50, the threshold is -50.
        const double threshold = std::max(noise_floor_db_ + margin_db, settings_.min_level_db);
        return 1.0 / (1.0 + std::exp(-(level - threshold) / settings_.slope_db));
    };
    held_probability_ = std::max(above(settings_.margin_db), held_probability_ - hangover_fall_per_frame_);
    return {static_cast<float>(std::clamp(held_probability_, 0.0, 1.0)),
            static_cast<float>(above(settings_.extend_margin_db))};
}

}  // namespace halvora::vocalith

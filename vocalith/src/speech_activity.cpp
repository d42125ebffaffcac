#include "speech_activity.h"

#include <algorithm>
#include <cmath>

#include "frame_layout.h"

namespace halvora::vocalith {

SpeechActivity::SpeechActivity(const DetectorSettings& settings_)
    : settings(settings_),
      floor_rise_per_frame(settings_.floor_rise_db_per_second / frames_per_second),
      hangover_fall_per_frame(settings_.hangover_seconds > 0.0
                                  ? 0.5 / (settings_.hangover_seconds * frames_per_second)
                                  : 1.0) {}

float SpeechActivity::next_frame(double level) {
    if (!floor_known || level < noise_floor_db) {
        noise_floor_db = level;
        floor_known = true;
    } else {
        noise_floor_db += std::min(floor_rise_per_frame, level - noise_floor_db);
    }
    const double threshold = std::max(noise_floor_db + settings.margin_db, settings.min_level_db);
    const double instant = 1.0 / (1.0 + std::exp(-(level - threshold) / settings.slope_db));
    held_probability = std::max(instant, held_probability - hangover_fall_per_frame);
    return static_cast<float>(std::clamp(held_probability, 0.0, 1.0));
}

}  // namespace halvora::vocalith

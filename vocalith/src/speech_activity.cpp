#include "speech_activity.h"

#include <algorithm>
#include <cmath>

namespace halvora::vocalith {
namespace {

// Keeps the level of digital silence finite: -120 dB full scale.
constexpr double silence_power = 1e-12;

double frame_level_db(std::span<const float, samples_per_frame> samples) {
    double power = 0.0;
    for (const float sample : samples) {
        power += static_cast<double>(sample) * static_cast<double>(sample);
    }
    power /= static_cast<double>(samples.size());
    if (!std::isfinite(power)) {
        return 0.0;  // samples beyond full scale count as full scale
    }
    return 10.0 * std::log10(power + silence_power);
}

}  // namespace

SpeechActivity::SpeechActivity(const DetectorSettings& settings_)
    : settings(settings_),
      floor_rise_per_frame(settings_.floor_rise_db_per_second / frames_per_second),
      hangover_fall_per_frame(settings_.hangover_seconds > 0.0
                                  ? 0.5 / (settings_.hangover_seconds * frames_per_second)
                                  : 1.0) {}

float SpeechActivity::next_frame(std::span<const float, samples_per_frame> samples) {
    const double level = frame_level_db(samples);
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

#pragma once

#include <cstddef>
#include <span>

#include "detector_settings.h"
#include "frame_layout.h"

namespace halvora::vocalith {

// Per-frame speech activity from short-time energy: the frame's level in dB full scale is compared
// with a noise floor that follows the quietest recent level (at once downwards, slowly upwards).
// The result is a probability from 0 to 1 with a short hangover after the level falls.
class SpeechActivity {
public:
    explicit SpeechActivity(const DetectorSettings& settings);

    // The activity probability of the next frame of exactly samples_per_frame samples.
    float next_frame(std::span<const float, samples_per_frame> samples);

private:
    DetectorSettings settings;
    double floor_rise_per_frame;
    double hangover_fall_per_frame;
    double noise_floor_db = 0.0;
    bool floor_known = false;
    double held_probability = 0.0;
};

}  // namespace halvora::vocalith

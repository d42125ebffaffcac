#pragma once

#include "detector_settings.h"

namespace halvora::vocalith {

// Per-frame speech activity from the level of the speech band (MelCepstrum::speech_band_level_db):
// the level is compared with a noise floor that follows the quietest recent level (at once
// downwards, slowly upwards). The result is a probability from 0 to 1 with a short hangover after
// the level falls.
class SpeechActivity {
public:
    explicit SpeechActivity(const DetectorSettings& settings);

    // The activity probability of the next frame, whose speech-band level is level_db.
    float next_frame(double level_db);

private:
    DetectorSettings settings_;
    double floor_rise_per_frame_;
    double hangover_fall_per_frame_;
    double noise_floor_db_ = 0.0;
    bool floor_known_ = false;
    double held_probability_ = 0.0;
};

}  // namespace halvora::vocalith

#pragma once

#include "detector_settings.h"

namespace halvora::vocalith {

// Per-frame speech activity from the level of the speech band (MelCepstrum::speech_band_level_db):
// the level is compared with a noise floor that follows the quietest recent level (at once
// downwards, slowly upwards). The result is a probability from 0 to 1 with a short hangover after
// the level falls. Beside it, each frame gets the probability that its level clears the lower
// extend_margin_db above the floor: quiet syllables, onsets and tails next to speech reach it
// (extend_speech joins them to the speech they touch).
class SpeechActivity {
public:
    struct Frame {
        float speech;
        float extendable;
    };

    explicit SpeechActivity(const DetectorSettings& settings);

    // The probabilities of the next frame, whose speech-band level is level_db.
    Frame next_frame(double level_db);

private:
    DetectorSettings settings_;
    double floor_rise_per_frame_;
    double hangover_fall_per_frame_;
    double noise_floor_db_ = 0.0;
    bool floor_known_ = false;
    double held_probability_ = 0.0;
};

}  // namespace halvora::vocalith

#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace halvora::vocalith {

// Tuning of the speech-activity detector, read from the diarizer's settings file.
struct DetectorSettings {
    double margin_db = 9.0;                 // how far above the noise floor speech must rise
    double slope_db = 2.0;                  // width of the transition from inactive to active
    double min_level_db = -55.0;            // below this level (dB full scale) nothing counts as speech
    double floor_rise_db_per_second = 1.0;  // how fast the noise floor follows a rising level
    double hangover_seconds = 0.2;          // how long activity holds after the level falls
};

// The settings file is text: '#' starts a comment, blank lines are ignored, the first other line is
// "vocalith-settings 1" and every later one is "<key> <number>" with a key of DetectorSettings
// named as above, each at most once; keys not given keep their defaults. Returns nothing for a
// file that is missing, unreadable, too large or malformed, or holds a value out of range.
std::optional<DetectorSettings> parse_detector_settings(std::string_view text);
std::optional<DetectorSettings> load_detector_settings(const std::filesystem::path& path);

}  // namespace halvora::vocalith

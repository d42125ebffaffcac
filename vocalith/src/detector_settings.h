#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace halvora::vocalith {

// Tuning of the diarizer, read from its settings file.
struct DetectorSettings {
    // Speech activity.
    double margin_db = 9.0;                 // how far above the noise floor speech must rise
    double slope_db = 2.0;                  // width of the transition from inactive to active
    double min_level_db = -55.0;            // below this level (dB full scale) nothing counts as speech
    double floor_rise_db_per_second = 1.0;  // how fast the noise floor follows a rising level
    double hangover_seconds = 0.2;          // how long activity holds after the level falls
    double extend_margin_db = 3.0;          // speech extends over neighbouring frames this far above the floor
    double bridge_seconds = 0.2;            // pauses in speech up to this long count as speech
    // Speaker embeddings.
    double embedding_seconds = 1.5;        // window over which one embedding is taken
    double embedding_step_seconds = 0.25;  // one embedding per step; the unit of speaker labels
    double min_speech_seconds = 0.5;       // speech an embedding window needs to count
    double spread_weight = 1.5;            // weight of the spread against the mean of the coefficients
    double pitch_weight = 7.0;             // weight of the mean log2 pitch (per octave)
    double speaker_projection = 2;         // 2: the speaker network; 1: the linear projection; 0: as they are
    // Clustering.
    double block_seconds = 120.0;          // audio clustered at once; rows lag by up to one block
    double cluster_threshold = 0.4;        // average-linkage distance at which clustering stops
    double threshold_spread_factor = 2.7;  // or this many times the block's typical distance within a speaker
    double count_max_slots = 0;            // 0, or the most speakers an eigenvalue-gap count allows per block
    double min_speaker_seconds = 5.5;      // a new speaker needs a cluster of at least this much
    double switch_penalty = 0.5;           // cost of changing speakers between steps
    double slot_memory_windows = 64;       // windows remembered per speaker slot
    double split_ratio = 28;               // spread ratio at which a slot is split in two; 0: never
    double whitening_strength = 0.0;       // power of one speaker's spread the embeddings are divided by; 0: none
    double merge_ratio = 1.0;              // centroid distance over spread below which a new slot merges; 0: never
};

// The settings file is text: '#' starts a comment, blank lines are ignored, the first other line is
// "vocalith-settings 1" and every later one is "<key> <number>" with a key of DetectorSettings
// named as above, each at most once; keys not given keep their defaults. Returns nothing for a
// file that is missing, unreadable, too large or malformed, or holds a value out of range.
std::optional<DetectorSettings> parse_detector_settings(std::string_view text);
std::optional<DetectorSettings> load_detector_settings(const std::filesystem::path& path);

}  // namespace halvora::vocalith

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mel_cepstrum.h"

namespace halvora::vocalith {

// What a window's features are made of, per 10 ms frame.
struct FrameFeatures {
    MelCepstrum::Frame cepstrum;
    MelCepstrum::Frame delta;  // cepstrum minus the previous frame's
    float speech;
    float log_pitch;  // 0 when not voiced
};

// The values that describe the voice in one window, each cepstral value divided by that
// coefficient's running spread over all speech so far. The first block (cepstral means 1 to 19,
// their spreads, the median log2 pitch) is the embedding without the speaker projection; the rest
// adds what tells recorded voices apart when their level and channel differ: the means over voiced
// and over unvoiced speech frames, the spreads of the frame-to-frame changes, the pitch's
// interquartile range, the voiced share of the speech and the spread of the level.
namespace window_layout {
inline constexpr std::size_t band = MelCepstrum::coefficients - 1;
inline constexpr std::size_t means = 0;
inline constexpr std::size_t spreads = means + band;
inline constexpr std::size_t pitch = spreads + band;
inline constexpr std::size_t voiced_means = pitch + 1;
inline constexpr std::size_t unvoiced_means = voiced_means + band;
inline constexpr std::size_t delta_spreads = unvoiced_means + band;
inline constexpr std::size_t pitch_range = delta_spreads + band;
inline constexpr std::size_t voiced_share = pitch_range + 1;
inline constexpr std::size_t level_spread = voiced_share + 1;
inline constexpr std::size_t count = level_spread + 1;
}  // namespace window_layout

using WindowFeatures = std::array<float, window_layout::count>;

// The running statistics and weights that a window's features are scaled with.
struct FeatureScales {
    std::array<double, MelCepstrum::coefficients> inverse_spread;
    double mean_log_pitch;  // taken by windows with too little voiced speech
    double spread_weight;
    double pitch_weight;
};

// The features of the frames, or nothing when fewer than min_speech_frames are speech.
std::optional<WindowFeatures> window_features(std::span<const FrameFeatures> frames, const FeatureScales& scales,
                                              std::int64_t min_speech_frames);

}  // namespace halvora::vocalith

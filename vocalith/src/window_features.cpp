#include "window_features.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace halvora::vocalith {
namespace {

constexpr float speech_threshold = 0.5F;
// A window whose voiced frames make up less than this share of its speech frames takes the
// running mean pitch instead of its median.
constexpr double least_voiced_share = 0.25;
// Keeps the voiced share in the range of the other values.
constexpr double voiced_share_weight = 3.0;

// Sums and sums of squares of scaled values over a subset of frames.
struct Moments {
    std::array<double, MelCepstrum::coefficients> sum{};
    std::array<double, MelCepstrum::coefficients> squares{};
    std::int64_t count = 0;

    void add(const MelCepstrum::Frame& values, const FeatureScales& scales) {
        ++count;
        for (std::size_t c = 0; c < MelCepstrum::coefficients; ++c) {
            const double value = static_cast<double>(values[c]) * scales.inverse_spread[c];
            sum[c] += value;
            squares[c] += value * value;
        }
    }
    double mean(std::size_t c) const { return count > 0 ? sum[c] / static_cast<double>(count) : 0.0; }
    double spread(std::size_t c) const {
        if (count == 0) {
            return 0.0;
        }
        const double m = mean(c);
        return std::sqrt(std::max(0.0, squares[c] / static_cast<double>(count) - m * m));
    }
};

// Linear interpolation between the sorted values, as for a percentile.
double quantile(const std::vector<float>& sorted, double share) {
    const double position = share * static_cast<double>(sorted.size() - 1);
    const auto low = static_cast<std::size_t>(position);
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    const double fraction = position - static_cast<double>(low);
    return static_cast<double>(sorted[low]) + fraction * static_cast<double>(sorted[high] - sorted[low]);
}

}  // namespace

std::optional<WindowFeatures> window_features(std::span<const FrameFeatures> frames, const FeatureScales& scales,
                                              std::int64_t min_speech_frames) {
    Moments speech;
    Moments voiced;
    Moments unvoiced;
    Moments delta;
    std::vector<float> pitches;
    for (const FrameFeatures& frame : frames) {
        if (frame.speech <= speech_threshold) {
            continue;
        }
        speech.add(frame.cepstrum, scales);
        delta.add(frame.delta, scales);
        if (frame.log_pitch > 0.0F) {
            voiced.add(frame.cepstrum, scales);
            pitches.push_back(frame.log_pitch);
        } else {
            unvoiced.add(frame.cepstrum, scales);
        }
    }
    if (speech.count < min_speech_frames) {
        return std::nullopt;
    }
    namespace at = window_layout;
    WindowFeatures out{};
    for (std::size_t c = 1; c < MelCepstrum::coefficients; ++c) {
        const std::size_t i = c - 1;
        out[at::means + i] = static_cast<float>(speech.mean(c));
        out[at::spreads + i] = static_cast<float>(speech.spread(c) * scales.spread_weight);
        out[at::voiced_means + i] = static_cast<float>(voiced.count > 0 ? voiced.mean(c) : speech.mean(c));
        out[at::unvoiced_means + i] = static_cast<float>(unvoiced.mean(c));
        out[at::delta_spreads + i] = static_cast<float>(delta.spread(c) * scales.spread_weight);
    }
    // The median resists octave errors; windows with too little voiced speech take the running mean.
    double pitch = scales.mean_log_pitch;
    double pitch_range = 0.0;
    if (!pitches.empty() &&
        static_cast<double>(pitches.size()) >= least_voiced_share * static_cast<double>(speech.count)) {
        std::sort(pitches.begin(), pitches.end());
        pitch = static_cast<double>(pitches[pitches.size() / 2]);
        pitch_range = quantile(pitches, 0.75) - quantile(pitches, 0.25);
    }
    out[at::pitch] = static_cast<float>(pitch * scales.pitch_weight);
    out[at::pitch_range] = static_cast<float>(pitch_range * scales.pitch_weight);
    out[at::voiced_share] =
        static_cast<float>(voiced_share_weight * static_cast<double>(voiced.count) / static_cast<double>(speech.count));
    out[at::level_spread] = static_cast<float>(speech.spread(0));
    return out;
}

}  // namespace halvora::vocalith

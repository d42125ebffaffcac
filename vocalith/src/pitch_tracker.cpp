#include "pitch_tracker.h"

#include <algorithm>
#include <cmath>

namespace halvora::vocalith {
namespace {

constexpr double rate = static_cast<double>(sample_rate) / 2.0;
constexpr std::size_t shortest_lag = static_cast<std::size_t>(rate / 400.0);
constexpr std::size_t longest_lag = static_cast<std::size_t>(rate / 60.0);
constexpr double voiced_correlation = 0.6;

}  // namespace

float PitchTracker::next_frame(std::span<const float, samples_per_frame> samples) {
    constexpr std::size_t fresh = samples_per_frame / 2;
    std::copy(history_.begin() + fresh, history_.end(), history_.begin());
    for (std::size_t i = 0; i < fresh; ++i) {
        history_[window - fresh + i] = 0.5F * (samples[2 * i] + samples[2 * i + 1]);
    }
    double best = voiced_correlation;
    std::size_t best_lag = 0;
    for (std::size_t lag = shortest_lag; lag <= longest_lag; ++lag) {
        double product = 0.0;
        double head = 0.0;
        double tail = 0.0;
        for (std::size_t i = lag; i < window; ++i) {
            const double a = history_[i];
            const double b = history_[i - lag];
            product += a * b;
            head += a * a;
            tail += b * b;
        }
        const double energy = std::sqrt(head * tail);
        if (energy > 1e-12 && product / energy > best) {
            best = product / energy;
            best_lag = lag;
        }
    }
    return best_lag == 0 ? 0.0F : static_cast<float>(std::log2(rate / static_cast<double>(best_lag)));
}

}  // namespace halvora::vocalith

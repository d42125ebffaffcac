/*
 * Estimates pitch by comparing the latest window of half-rate audio with itself at a range of
 * lags. push() must see every frame to keep the window contiguous, while estimate() changes
 * nothing and can be called only when a pitch is wanted.
 */
#include "pitch_tracker.h"

#include <algorithm>
#include <cmath>

namespace halvora::vocalith {
namespace {

constexpr double rate = static_cast<double>(sample_rate) / 2.0;
// Lags run from 20 samples (400 Hz) to 133 (about 60.2 Hz).
constexpr std::size_t shortest_lag = static_cast<std::size_t>(rate / 400.0);
constexpr std::size_t longest_lag = static_cast<std::size_t>(rate / 60.0);
constexpr double voiced_correlation = 0.6;
// Lags whose two stretches hold less energy than this (silence) are not compared.
constexpr double least_lag_energy = 1e-12;

}  // namespace

// Each frame adds 80 averaged samples, so the window is full after three pushes and holds zeros
// before that.
void PitchTracker::push(std::span<const float, samples_per_frame> samples) {
    constexpr std::size_t fresh = samples_per_frame / 2;
    std::copy(history_.begin() + fresh, history_.end(), history_.begin());
    for (std::size_t i = 0; i < fresh; ++i) {
        history_[window - fresh + i] = 0.5F * (samples[2 * i] + samples[2 * i + 1]);
    }
}

float PitchTracker::estimate() const {
    // energy[i]: the energy of the first i samples.
    std::array<double, window + 1> energy{};
    for (std::size_t i = 0; i < window; ++i) {
        energy[i + 1] = energy[i] + static_cast<double>(history_[i]) * static_cast<double>(history_[i]);
    }
    // Starting at the threshold rejects weaker peaks, and the strict comparison below keeps the
    // shorter lag on a tie.
    double best = voiced_correlation;
    std::size_t best_lag = 0;
    for (std::size_t lag = shortest_lag; lag <= longest_lag; ++lag) {
        // Four partial sums, so that the products do not wait on one another.
        std::array<float, 4> partial{};
        std::size_t i = lag;
        for (; i + 4 <= window; i += 4) {
            for (std::size_t k = 0; k < 4; ++k) {
                partial[k] += history_[i + k] * history_[i + k - lag];
            }
        }
        for (; i < window; ++i) {
            partial[0] += history_[i] * history_[i - lag];
        }
        const double product = static_cast<double>(partial[0] + partial[1] + partial[2] + partial[3]);
        // The energies of the two overlapping stretches: lag 40 compares samples 40 to 239 with 0
        // to 199.
        const double head = energy[window] - energy[lag];
        const double tail = energy[window - lag];
        const double norm = std::sqrt(head * tail);
        if (norm > least_lag_energy && product / norm > best) {
            best = product / norm;
            best_lag = lag;
        }
    }
    // Lag 40 gives log2(200), about 7.64. Found pitches are above 5.9, so 0 is unambiguous.
    return best_lag == 0 ? 0.0F : static_cast<float>(std::log2(rate / static_cast<double>(best_lag)));
}

}  // namespace halvora::vocalith

#include "pitch_tracker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace halvora::vocalith {
namespace {

// A voice at 200 Hz whose every other period is quieter, as in a rough real voice, so that the
// signal repeats exactly only every two periods.
float rough_voice(std::size_t sample) {
    constexpr double period = static_cast<double>(sample_rate) / 200.0;
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(sample) / period;
    double value = 0.0;
    for (int harmonic = 1; harmonic <= 5; ++harmonic) {
        value += std::sin(harmonic * phase) / harmonic;
    }
    const bool quiet_period = static_cast<std::size_t>(static_cast<double>(sample) / period) % 2 == 1;
    return static_cast<float>(value * (quiet_period ? 0.8 : 1.0));
}

TEST(PitchTrackerTest, TakesThePeriodRatherThanItsMultiple) {
    PitchTracker tracker;
    for (std::size_t frame = 0; frame < 4; ++frame) {
        std::array<float, samples_per_frame> samples{};
        for (std::size_t i = 0; i < samples_per_frame; ++i) {
            samples[i] = rough_voice(frame * samples_per_frame + i);
        }
        tracker.push(samples);
    }
    EXPECT_NEAR(tracker.estimate(), std::log2(200.0), 0.05);
}

TEST(PitchTrackerTest, FindsNoPitchInSilence) {
    EXPECT_EQ(PitchTracker{}.estimate(), 0.0F);
}

}  // namespace
}  // namespace halvora::vocalith

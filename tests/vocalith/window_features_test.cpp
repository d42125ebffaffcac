/*
 * Checks window_features on hand-made frames whose expected output can be worked out on paper.
 * Tests fill a vector through frame, start from unit_scales, change at most the scales they are
 * about and read the result at the window_layout offsets. Since the base factors are 1, a changed
 * scale shows up in the expected numbers as a plain multiplication.
 */
#include "window_features.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvora::vocalith {
namespace {

namespace at = window_layout;

FeatureScales unit_scales() {
    FeatureScales scales{};
    scales.inverse_spread.fill(1.0);
    scales.mean_log_pitch = 7.5;
    scales.spread_weight = 1.0;
    scales.pitch_weight = 1.0;
    return scales;
}

FrameFeatures frame(float value, float log_pitch, float speech = 1.0F) {
    FrameFeatures f{};
    f.cepstrum.fill(value);
    f.speech = speech;
    f.log_pitch = log_pitch;
    return f;
}

TEST(WindowFeaturesTest, NeedsEnoughSpeechFramesAndIgnoresTheOthers) {
    std::vector<FrameFeatures> frames(10, frame(1.0F, 0.0F));
    frames.push_back(frame(50.0F, 8.0F, 0.2F));
    // Ten frames count and the one with speech 0.2 does not, so a minimum of 11 fails and 10 is
    // met exactly. Had the frame at 50 entered, the mean would be 60 / 11, about 5.45, instead of
    // 1.
    EXPECT_FALSE(window_features(frames, unit_scales(), 11).has_value());
    const auto features = window_features(frames, unit_scales(), 10);
    ASSERT_TRUE(features.has_value());
    EXPECT_FLOAT_EQ((*features)[at::means], 1.0F);
    EXPECT_FLOAT_EQ((*features)[at::spreads], 0.0F);
}

TEST(WindowFeaturesTest, SeparatesVoicedFromUnvoicedSpeech) {
    // Voiced frames at 4, unvoiced ones at 2, one voiced frame in three.
    std::vector<FrameFeatures> frames;
    for (int i = 0; i < 30; ++i) {
        frames.push_back(i % 3 == 0 ? frame(4.0F, 7.0F) : frame(2.0F, 0.0F));
    }
    auto scales = unit_scales();
    scales.inverse_spread.fill(0.5);
    const auto features = window_features(frames, scales, 1);
    ASSERT_TRUE(features.has_value());
    for (std::size_t i = 0; i < at::band; ++i) {
        // 10 frames at 4 and 20 at 2 average 8 / 3, which the inverse spread of 0.5 turns into
        // about 1.333.
        EXPECT_NEAR((*features)[at::means + i], (4.0 + 2.0 * 2.0) / 3.0 * 0.5, 1e-6) << i;
        EXPECT_FLOAT_EQ((*features)[at::voiced_means + i], 2.0F) << i;
        EXPECT_FLOAT_EQ((*features)[at::unvoiced_means + i], 1.0F) << i;
    }
    EXPECT_NEAR((*features)[at::voiced_share], 3.0 / 3.0, 1e-6);
}

TEST(WindowFeaturesTest, PitchIsTheMedianWithItsRangeOrTheRunningMean) {
    struct Case {
        std::vector<float> pitches;  // 0: unvoiced speech frame
        float median;
        float range;
    };
    // Sorted, the five pitches have 8 in the middle with 7 and 9 beside it: a range of 2, not the
    // full 4 from 6 to 10. With four, the expected median is 8, the upper of the two middle
    // values.
    const std::vector<Case> cases = {
        {{6.0F, 10.0F, 7.0F, 9.0F, 8.0F}, 8.0F, 2.0F},
        {{6.0F, 7.0F, 8.0F, 9.0F}, 8.0F, 1.5F},
        {{8.0F, 0.0F, 0.0F, 0.0F, 0.0F}, 7.5F, 0.0F},  // too little voiced speech
    };
    auto scales = unit_scales();
    // The weight reaches the fallback too: one voiced frame in five gives 2 * 7.5 = 15.
    scales.pitch_weight = 2.0;
    for (const Case& c : cases) {
        std::vector<FrameFeatures> frames;
        for (const float pitch : c.pitches) {
            frames.push_back(frame(0.0F, pitch));
        }
        const auto features = window_features(frames, scales, 1);
        ASSERT_TRUE(features.has_value());
        EXPECT_FLOAT_EQ((*features)[at::pitch], 2.0F * c.median) << c.pitches.size();
        EXPECT_FLOAT_EQ((*features)[at::pitch_range], 2.0F * c.range) << c.pitches.size();
    }
}

TEST(WindowFeaturesTest, SpreadsOfTheChangesAndOfTheLevel) {
    std::vector<FrameFeatures> frames;
    for (int i = 0; i < 20; ++i) {
        FrameFeatures f = frame(0.0F, 0.0F);
        f.cepstrum[0] = i % 2 == 0 ? 1.0F : 3.0F;
        f.delta.fill(i % 2 == 0 ? -0.5F : 0.5F);
        frames.push_back(f);
    }
    auto scales = unit_scales();
    scales.spread_weight = 3.0;
    scales.inverse_spread[0] = 0.25;
    const auto features = window_features(frames, scales, 1);
    ASSERT_TRUE(features.has_value());
    // Levels of 1 and 3 lie 1 from their mean of 2, and 1 * 0.25 = 0.25, so spread_weight plays no
    // part here.
    EXPECT_FLOAT_EQ((*features)[at::level_spread], 0.25F);
    for (std::size_t i = 0; i < at::band; ++i) {
        // Changes of -0.5 and 0.5 have a spread of 0.5, times the weight of 3. Index 0 expects the
        // same 1.5 although its inverse_spread differs.
        EXPECT_FLOAT_EQ((*features)[at::delta_spreads + i], 1.5F) << i;
    }
}

}  // namespace
}  // namespace halvora::vocalith

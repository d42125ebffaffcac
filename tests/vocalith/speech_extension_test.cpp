/*
 * Checks the two halves of speech extension. The table gives extend_speech one speech and one
 * extendable value per frame and compares the result exactly: a run of frames that either signal
 * links together takes the larger of its two values, provided the run holds speech. The last test
 * feeds levels to SpeechActivity one frame at a time, in an order that matters because the first
 * level sets the noise floor.
 */
#include "speech_extension.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detector_settings.h"
#include "speech_activity.h"

namespace halvora::vocalith {
namespace {

struct ExtensionCase {
    std::string name;
    std::vector<float> speech;
    std::vector<float> extendable;
    std::vector<float> extended;
};

class SpeechExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

// In the first case frame 1 rises from 0.2 to 0.7 because it touches the speech in frame 2, while
// frame 0, with only 0.1 to offer, ends the run and keeps its 0.
TEST_P(SpeechExtensionTest, ReachesOnlyTheQuietEdgesOfSpeech) {
    const auto& c = GetParam();
    EXPECT_EQ(extend_speech(c.speech, c.extendable), c.extended);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechExtensionTest,
    ::testing::Values(
        ExtensionCase{"OnsetAndTailJoinTheSpeech",
                      {0, 0.2F, 0.9F, 0.9F, 0.3F, 0},
                      {0.1F, 0.7F, 1, 1, 0.8F, 0.2F},
                      {0, 0.7F, 1, 1, 0.8F, 0}},
        ExtensionCase{"QuietSoundAwayFromSpeechStays", {0, 0, 0, 0.9F}, {0.8F, 0.8F, 0, 1}, {0, 0, 0, 1}},
        ExtensionCase{"QuietSyllableBetweenWordsJoinsBoth",
                      {0.9F, 0.1F, 0.1F, 0.9F},
                      {0.9F, 0.6F, 0.6F, 0.9F},
                      {0.9F, 0.6F, 0.6F, 0.9F}},
        ExtensionCase{"HangoverFramesCarryTheRun", {1, 0.7F, 0.2F, 0}, {1, 0.3F, 0.9F, 0.4F}, {1, 0.7F, 0.9F, 0}},
        ExtensionCase{"RunAtTheEndOfTheFrames", {0.1F, 0.9F}, {0.8F, 0.8F}, {0.8F, 0.9F}},
        ExtensionCase{"NoExtensionKeepsTheSpeech", {0.3F, 0.9F, 0}, {0, 0, 0}, {0.3F, 0.9F, 0}}),
    [](const auto& test) { return test.param.name; });

TEST(SpeechActivityTest, ExtendableClearsTheLowerMarginFirst) {
    DetectorSettings settings;
    settings.margin_db = 9.0;
    settings.extend_margin_db = 3.0;
    settings.slope_db = 0.5;
    settings.min_level_db = -100.0;
    // A hangover could carry the loud frame's speech into the silent frame checked last.
    settings.hangover_seconds = 0.0;
    SpeechActivity activity(settings);
    activity.next_frame(-60.0);  // sets the noise floor
    // 6 dB above the floor: past the 3 dB margin but short of the 9 dB one.
    const auto quiet = activity.next_frame(-54.0);
    EXPECT_LT(quiet.speech, 0.1F);
    EXPECT_GT(quiet.extendable, 0.9F);
    const auto loud = activity.next_frame(-45.0);
    EXPECT_GT(loud.speech, 0.9F);
    EXPECT_GT(loud.extendable, 0.9F);
    const auto silent = activity.next_frame(-59.5);
    EXPECT_LT(silent.speech, 0.1F);
    EXPECT_LT(silent.extendable, 0.1F);
}

}  // namespace
}  // namespace halvora::vocalith

/*
 * Runs bridge_pauses on short rows of per-frame speech values and compares the result exactly with
 * the expected row, one named test per BridgeCase.
 */
#include "pause_bridging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvora::vocalith {
namespace {

struct BridgeCase {
    std::string name;
    std::vector<float> speech;
    // Only count frames from here are returned, but the frames around them still matter: asked for
    // frames 1 and 2 of {1, 0, 0, 1}, the call closes both because frames 0 and 3 are speech.
    std::size_t first;
    std::size_t count;
    // Longest pause, in frames, that still closes: with 2, two zeros between ones close and three
    // stay.
    std::size_t max_gap;
    std::vector<float> bridged;
};

class PauseBridgingTest : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(PauseBridgingTest, ClosesOnlyPausesBetweenSpeech) {
    const auto& c = GetParam();
    EXPECT_EQ(bridge_pauses(c.speech, c.first, c.count, c.max_gap), c.bridged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PauseBridgingTest,
    ::testing::Values(
        BridgeCase{"ShortPauseRisesToTheLowerSide",
                   {1, 1, 0, 0.2F, 0.8F, 0.8F},
                   0,
                   6,
                   3,
                   {1, 1, 0.8F, 0.8F, 0.8F, 0.8F}},
        BridgeCase{"LongPauseStays", {1, 0, 0, 0, 1}, 0, 5, 2, {1, 0, 0, 0, 1}},
        BridgeCase{"PauseOfTheLongestGapCloses", {1, 0, 0, 1, 0, 0, 0, 0}, 0, 8, 2, {1, 1, 1, 1, 0, 0, 0, 0}},
        BridgeCase{"OnsetAndTailStay", {0, 0, 1, 1, 0, 0}, 0, 6, 2, {0, 0, 1, 1, 0, 0}},
        BridgeCase{"LooksPastTheFramesAskedFor", {1, 0, 0, 1}, 1, 2, 2, {1, 1}},
        BridgeCase{"NoGapChangesNothing", {0.3F, 0, 0.9F}, 0, 3, 0, {0.3F, 0, 0.9F}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace halvora::vocalith

#include "two_voice_split.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "embedding_fixtures.h"

namespace halvora::vocalith {
namespace {

TEST(TwoVoiceSplitTest, PairsWindowsExactlyTheGapApart) {
    using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(close_pairs(std::vector<std::size_t>{0, 1, 2, 4, 5, 7}, 2), (Pairs{{0, 2}, {2, 3}, {4, 5}}));
    EXPECT_EQ(close_pairs(std::vector<std::size_t>{3, 6, 9}, 2), Pairs{});
}

TEST(TwoVoiceSplitTest, CutsHalfWayBetweenTheMeansOfTheTwoSides) {
    const std::vector<std::pair<std::vector<double>, double>> cases{
        {{0.0, 0.0, 0.0, 10.0, 10.0}, 5.0},
        {{0.0, 1.0, 9.0, 10.0}, 5.0},
        {{0.0, 0.0, 0.0, 0.0, 1.0}, 0.5},  // the mean (0.2) is only the start
        {{2.0, 2.0}, 2.0},                 // one side stays empty
    };
    for (const auto& [positions, cut] : cases) {
        EXPECT_DOUBLE_EQ(two_means_cut(positions), cut) << ::testing::PrintToString(positions);
    }
}

// first_voice windows around 0 and then second_voice windows around a voice that differs by 2
// in one dimension, each with a jitter of 0.1 in every dimension.
std::vector<Embedding> two_voices(std::size_t first_voice, std::size_t second_voice) {
    testing::Jitter jitter(5);
    std::vector<Embedding> windows;
    for (std::size_t w = 0; w < first_voice + second_voice; ++w) {
        Embedding e{};
        for (auto& value : e) {
            value = static_cast<float>(jitter.next(0.1));
        }
        if (w >= first_voice) {
            e[4] += 2.0F;
        }
        windows.push_back(e);
    }
    return windows;
}

std::vector<std::size_t> consecutive(std::size_t count) {
    std::vector<std::size_t> index(count);
    for (std::size_t i = 0; i < count; ++i) {
        index[i] = i;
    }
    return index;
}

struct SplitCase {
    std::string name;
    std::size_t first_voice, second_voice;
    std::size_t remembered_first, remembered_second;  // remembered windows of each voice
    std::optional<std::size_t> moved_from;            // windows from here on move; nothing: no split
};

class TwoVoiceSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TwoVoiceSplitTest, SplitsOnlyTwoVoices) {
    const auto& c = GetParam();
    const auto windows = two_voices(c.first_voice, c.second_voice);
    const auto memory = two_voices(c.remembered_first, c.remembered_second);
    const auto split = split_two_voices(windows, consecutive(windows.size()), memory, 22.0, 10);
    ASSERT_EQ(split.has_value(), c.moved_from.has_value());
    if (!split) {
        return;
    }
    for (std::size_t w = 0; w < windows.size(); ++w) {
        EXPECT_EQ(split->moved[w], (w >= c.first_voice) == (*c.moved_from == c.first_voice)) << w;
    }
    // The memory parts along the same cut: the slot keeps its own voice.
    const bool keeps_first = *c.moved_from == c.first_voice;
    EXPECT_EQ(split->kept.size(), keeps_first ? c.remembered_first : c.remembered_second);
    EXPECT_EQ(split->gone.size(), keeps_first ? c.remembered_second : c.remembered_first);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoVoiceSplitTest,
                         ::testing::Values(SplitCase{"OneVoiceStays", 160, 0, 0, 0, std::nullopt},
                                           SplitCase{"TheFirstWindowKeepsTheSlot", 80, 80, 0, 0, 80},
                                           SplitCase{"TheRememberedVoiceKeepsTheSlot", 80, 80, 3, 20, 0},
                                           SplitCase{"TooFewWindowsForASecondSpeaker", 150, 6, 0, 0, std::nullopt}),
                         [](const auto& test) { return test.param.name; });

TEST(TwoVoiceSplitTest, KeepsSplitsOnlyWhenEveryNewSlotHoldsASpeaker) {
    // Slot 0 known; the splits opened 2 and 1, which appear in that order.
    const std::vector<int> labels{0, 2, 2, 2, 1, 1, 1};
    const auto numbering = number_split_slots(labels, 1, 3, 3);
    ASSERT_TRUE(numbering);
    EXPECT_EQ(numbering->slot_count, 3U);
    EXPECT_EQ(numbering->renumbered[2], 1);
    EXPECT_EQ(numbering->renumbered[1], 2);

    EXPECT_FALSE(number_split_slots(labels, 1, 3, 4));                        // a new slot is short
    EXPECT_FALSE(number_split_slots(std::vector<int>{0, 1, 1, 1}, 1, 3, 3));  // a split memory slot is empty
}

}  // namespace
}  // namespace halvora::vocalith

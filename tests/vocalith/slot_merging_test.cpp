#include "slot_merging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedding_fixtures.h"

namespace halvora::vocalith {
namespace {

constexpr std::size_t windows_per_slot = 32;

// count windows around centre, each value jittered by up to 1.
std::vector<Embedding> voice(double centre, std::size_t count, std::uint32_t seed) {
    testing::Jitter jitter(seed);
    std::vector<Embedding> out(count);
    for (auto& e : out) {
        for (auto& value : e) {
            value = static_cast<float>(centre + jitter.next(1.0));
        }
    }
    return out;
}

struct MergeCase {
    std::string name;
    std::vector<double> centres;  // per slot, windows_per_slot block windows each, slot 0 first
    std::size_t known_slots;      // the first slots also remember windows_per_slot windows around their centre
    std::vector<int> merged;      // the label of each slot's windows afterwards
};

class SlotMergingTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(SlotMergingTest, JoinsNewSlotsThatHoldTheSameVoice) {
    const auto& c = GetParam();
    std::vector<Embedding> items;
    std::vector<int> labels;
    std::vector<int> expected;
    SlotWindows memory;
    for (std::size_t s = 0; s < c.centres.size(); ++s) {
        const auto windows = voice(c.centres[s], windows_per_slot, static_cast<std::uint32_t>(s + 1));
        items.insert(items.end(), windows.begin(), windows.end());
        labels.insert(labels.end(), windows_per_slot, static_cast<int>(s));
        expected.insert(expected.end(), windows_per_slot, c.merged[s]);
        if (s < c.known_slots) {
            memory.push_back(voice(c.centres[s], windows_per_slot, static_cast<std::uint32_t>(s + 11)));
        }
    }
    EXPECT_EQ(merge_close_slots(items, memory, labels, 1.0), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotMergingTest,
    ::testing::Values(MergeCase{"DistinctVoicesStay", {0.0, 3.0}, 0, {0, 1}},
                      MergeCase{"OneVoiceInTwoNewSlotsMerges", {0.0, 3.0, 0.1}, 0, {0, 1, 0}},
                      MergeCase{"ANewSlotJoinsAKnownOne", {0.0, 3.0, 3.1}, 2, {0, 1, 1}},
                      MergeCase{"KnownSlotsNeverMerge", {0.0, 0.1}, 2, {0, 1}},
                      // Slot 2 could join slot 0 or slot 1; it joins the closer, and then slot 0 lies too far.
                      MergeCase{"ClosestPairFirst", {0.0, 0.9, 0.5}, 1, {0, 1, 1}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace halvora::vocalith

/*
 * Checks the two steps that smooth slot labels over time. slot_centroids averages the remembered
 * and the newly labelled windows of each slot, and viterbi_labels then picks the label sequence
 * with the least sum of distances to the centroids and switch penalties. Flat embeddings keep the
 * expected numbers easy to work out by hand.
 */
#include "viterbi_smoothing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedding_fixtures.h"

namespace halvora::vocalith {
namespace {

using testing::flat;
using testing::flat_all;

TEST(ViterbiSmoothingTest, CentroidsMeanTheMemoryAndTheLabelledWindowsOfEachSlot) {
    const SlotWindows memory{flat_all({0.0, 0.0})};
    const auto items = flat_all({3.0, 4.0, 6.0, 9.0});
    const std::vector<int> labels{0, 2, 2, 1};

    const auto all = slot_centroids(items, memory, labels, {});
    // The memory holds slot 0 only; slots 1 and 2 come from the labels.
    ASSERT_EQ(all.size(), 3U);
    // Slot 0 averages two remembered zeros and the 3 to 1; slot 2 averages 4 and 6 to 5.
    const std::vector<double> expected{1.0, 9.0, 5.0};
    for (std::size_t s = 0; s < all.size(); ++s) {
        EXPECT_EQ(all[s].slot, static_cast<int>(s));
        EXPECT_EQ(all[s].centroid, flat(expected[s]));
    }

    const std::vector<int> dropped{2};
    const auto kept = slot_centroids(items, memory, labels, dropped);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0].slot, 0);
    EXPECT_EQ(kept[1].slot, 1);
    EXPECT_EQ(kept[0].centroid, flat(1.0));
}

struct ViterbiCase {
    std::string name;
    std::vector<double> items;
    // Added for every change of slot between neighbouring windows.
    double penalty;
    std::vector<int> labels;
};

class ViterbiTest : public ::testing::TestWithParam<ViterbiCase> {};

TEST_P(ViterbiTest, ChoosesTheCheapestSequence) {
    // Slots 0 and 3, whose centroids lie at 0 and 1.
    const std::vector<SlotCentroid> centroids{{0, flat(0.0)}, {3, flat(1.0)}};
    // The result holds slot numbers, not positions in centroids, so the second centroid shows up
    // as 3.
    EXPECT_EQ(viterbi_labels(flat_all(GetParam().items), centroids, GetParam().penalty), GetParam().labels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViterbiTest,
    ::testing::Values(ViterbiCase{"FreeSwitchesFollowEachWindow", {0.0, 1.0, 0.1, 0.8}, 0.0, {0, 3, 0, 3}},
                      ViterbiCase{"ACostlySwitchKeepsOneSlot", {0.0, 1.0, 0.1, 0.0}, 10.0, {0, 0, 0, 0}},
                      // A blip of one window costs two switches (1.0) against a distance of 0.6.
                      ViterbiCase{"ABriefBlipIsSmoothedAway", {0.0, 0.0, 0.8, 0.0, 0.0}, 0.5, {0, 0, 0, 0, 0}},
                      ViterbiCase{"ALongerTurnSwitches", {0.0, 0.0, 1.0, 1.0, 1.0, 0.0}, 0.5, {0, 0, 3, 3, 3, 0}},
                      ViterbiCase{"TiesGoToTheLowerSlot", {0.5, 0.5}, 0.0, {0, 0}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace halvora::vocalith

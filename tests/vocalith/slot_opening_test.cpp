#include "slot_opening.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace halvora::vocalith {
namespace {

// Clusters as the agglomerative pass leaves them: one per entry, each item owned by one of them,
// with the given distances between clusters.
Agglomeration clusters_of(std::vector<ClusterNode> clusters, std::vector<std::size_t> owner,
                          const std::vector<std::vector<double>>& distance) {
    Agglomeration out{std::move(clusters), std::move(owner), {}};
    for (const auto& row : distance) {
        out.distance.insert(out.distance.end(), row.begin(), row.end());
    }
    return out;
}

struct OpeningCase {
    std::string name;
    Agglomeration clusters;
    std::size_t known_slots;
    std::vector<int> labels;
};

class SlotOpeningTest : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(SlotOpeningTest, GivesEveryItemASlot) {
    const auto& c = GetParam();
    EXPECT_EQ(open_slots(c.clusters, c.known_slots, 4), c.labels);
}

constexpr double x = forbidden_distance;

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotOpeningTest,
    ::testing::Values(
        // Big clusters open slots in order of first appearance; a small one joins the nearest.
        OpeningCase{"NewSlotsInOrderOfAppearance",
                    clusters_of({{5, -1, true, 3}, {4, -1, true, 0}, {1, -1, true, 9}}, {1, 0, 2},
                                {{0, 2, 3}, {2, 0, 1}, {3, 1, 0}}),
                    0,
                    {0, 1, 0}},
        // In the first block the largest cluster opens a slot even when it is small.
        OpeningCase{"TheFirstBlockAlwaysHasASlot",
                    clusters_of({{2, -1, true, 1}, {3, -1, true, 0}}, {0, 1}, {{0, 1}, {1, 0}}),
                    0,
                    {0, 0}},
        // Remembered slots keep their clusters; a small new cluster joins the nearest slot.
        OpeningCase{"SmallClustersJoinTheNearestSlot",
                    clusters_of({{9, 0, true, 0}, {9, 1, true, 0}, {2, -1, true, 0}, {1, -1, false, 1}}, {0, 2, 1},
                                {{x, x, 3, 1}, {x, x, 1, 1}, {3, 1, 0, 1}, {1, 1, 1, 0}}),
                    2,
                    {0, 1, 1}},
        // With all slots in use a big new cluster also joins the nearest.
        OpeningCase{"NoSlotBeyondTheLast",
                    clusters_of({{9, 0, true, 0},
                                 {9, 1, true, 0},
                                 {9, 2, true, 0},
                                 {9, 3, true, 0},
                                 {9, 4, true, 0},
                                 {9, 5, true, 0},
                                 {9, 6, true, 0},
                                 {9, 7, true, 0},
                                 {6, -1, true, 0}},
                                {8},
                                {{x, x, x, x, x, x, x, x, 5},
                                 {x, x, x, x, x, x, x, x, 4},
                                 {x, x, x, x, x, x, x, x, 6},
                                 {x, x, x, x, x, x, x, x, 2},
                                 {x, x, x, x, x, x, x, x, 7},
                                 {x, x, x, x, x, x, x, x, 8},
                                 {x, x, x, x, x, x, x, x, 9},
                                 {x, x, x, x, x, x, x, x, 9},
                                 {5, 4, 6, 2, 7, 8, 9, 9, 0}}),
                    8,
                    {3}}),
    [](const auto& test) { return test.param.name; });

struct ShortSlotCase {
    std::vector<int> labels;
    std::size_t known_slots;
    std::optional<int> smallest;
};

TEST(SlotOpeningTest, FindsTheSmallestShortNewSlot) {
    const std::vector<ShortSlotCase> cases{
        {{0, 0, 0, 1, 2, 2}, 1, 1},             // both new slots are short; 1 is the smaller
        {{0, 0, 0, 2, 2, 1, 1}, 1, 1},          // a tie goes to the lower slot
        {{0, 0, 0, 1, 1, 1}, 0, std::nullopt},  // none is short
        {{0, 1, 1, 1}, 2, std::nullopt},        // slot 0 is short but known
        {{1, 1}, 0, std::nullopt},              // one slot in use is never dropped
        {{4, 4, 4, 5, 0, 0, 0}, 2, 5},          // any new slot, whatever its number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.labels));
        EXPECT_EQ(smallest_short_new_slot(c.labels, c.known_slots, 3), c.smallest);
    }
}

TEST(SlotOpeningTest, NumbersNewSlotsWithoutGapsInOrderOfAppearance) {
    std::vector<int> labels{5, 0, 3, 5, 1, 3};
    number_new_slots(labels, 2);
    EXPECT_EQ(labels, (std::vector<int>{2, 0, 3, 2, 1, 3}));
}

}  // namespace
}  // namespace halvora::vocalith

#include "agglomerative_clustering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedding_fixtures.h"

namespace halvora::vocalith {
namespace {

using testing::flat_all;

struct AgglomerationCase {
    std::string name;
    std::vector<std::vector<double>> memory;
    std::vector<double> items;
    double threshold;
    std::vector<int> groups;  // items with equal numbers end in one cluster
    std::vector<int> slots;   // the slot that each item's cluster carries
    std::size_t target = 0;   // clusters to stop at; 0: the threshold stops
};

class AgglomerationTest : public ::testing::TestWithParam<AgglomerationCase> {};

TEST_P(AgglomerationTest, GroupsTheWindows) {
    const auto& c = GetParam();
    SlotWindows memory;
    for (const auto& slot : c.memory) {
        memory.push_back(flat_all(slot));
    }
    const auto items = flat_all(c.items);
    const auto result = agglomerate(items, memory, c.threshold, c.target);
    ASSERT_EQ(result.owner.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(result.clusters[result.owner[i]].active);
        EXPECT_EQ(result.clusters[result.owner[i]].slot, c.slots[i]);
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_EQ(result.owner[i] == result.owner[j], c.groups[i] == c.groups[j]) << j;
        }
    }
    // Every remembered slot survives as a cluster of its own.
    for (std::size_t s = 0; s < memory.size(); ++s) {
        EXPECT_TRUE(result.clusters[s].active);
        EXPECT_EQ(result.clusters[s].slot, static_cast<int>(s));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgglomerationTest,
    ::testing::Values(
        AgglomerationCase{"TwoTightGroupsStayApart", {}, {0.0, 0.1, 3.0, 3.1}, 0.5, {0, 0, 1, 1}, {-1, -1, -1, -1}},
        AgglomerationCase{"AHighThresholdJoinsAll", {}, {0.0, 0.1, 3.0, 3.1}, 10.0, {0, 0, 0, 0}, {-1, -1, -1, -1}},
        // Single linkage would chain all three (steps of 0.4); the average distance to the pair is 0.6.
        AgglomerationCase{"AverageLinkageDoesNotChain", {}, {0.0, 0.4, 0.8}, 0.5, {0, 0, 1}, {-1, -1, -1}},
        AgglomerationCase{"WindowsJoinTheirSlots",
                          {{0.0, 0.0}, {3.0}},
                          {0.1, 2.9, 3.2, 9.0},
                          0.5,
                          {0, 1, 1, 2},
                          {0, 1, 1, -1}},
        AgglomerationCase{"TwoSlotsNeverMerge", {{0.0}, {0.1}}, {0.02, 0.09}, 100.0, {0, 1}, {0, 1}},
        // The average distance of 10 to the group at 5 is 4.95, to the group at 0 it is 9.95.
        AgglomerationCase{"ATargetCountOverridesTheThreshold",
                          {},
                          {0.0, 0.1, 5.0, 5.1, 10.0},
                          0.0,
                          {0, 0, 1, 1, 1},
                          {-1, -1, -1, -1, -1},
                          2},
        AgglomerationCase{"ATargetCountKeepsSlotsApart", {{0.0}, {0.1}}, {0.02, 5.0}, 0.0, {0, 1}, {0, 1}, 1}),
    [](const auto& test) { return test.param.name; });

TEST(StoppingDistanceTest, ScalesWithTheDistanceWithinASpeaker) {
    // Windows two steps apart differ by 1, 1, 1 and 3: the median is 1.
    const auto items = flat_all({0.0, 0.0, 1.0, 1.0, 2.0, 4.0});
    const std::vector<std::size_t> consecutive{0, 1, 2, 3, 4, 5};
    const std::vector<std::size_t> scattered{0, 3, 6, 9, 12, 15};
    struct Case {
        const std::vector<std::size_t>& windows;
        double factor;
        double stop;
    };
    for (const auto& c : {Case{consecutive, 0.0, 0.5}, Case{consecutive, 3.0, 3.0}, Case{consecutive, 0.1, 0.5},
                          Case{scattered, 3.0, 0.5}}) {
        EXPECT_DOUBLE_EQ(stopping_distance(items, c.windows, 0.5, c.factor), c.stop) << c.factor;
    }
}

}  // namespace
}  // namespace halvora::vocalith

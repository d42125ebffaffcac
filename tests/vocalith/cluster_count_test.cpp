/*
 * Checks eigengap_cluster_count on made-up embeddings whose true number of groups is known. The
 * groups helper builds jittered windows around given centres; the table of cases expects an exact
 * count, and the last test checks only the bounds when the cap is below the number of groups.
 */
#include "cluster_count.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "embedding_fixtures.h"

namespace halvora::vocalith {
namespace {

using testing::Jitter;

// windows_per_group windows around each centre, one group after the other (as turns), every
// value jittered by up to spread.
std::vector<Embedding> groups(const std::vector<double>& centres, std::size_t windows_per_group, double spread) {
    Jitter jitter(7);
    std::vector<Embedding> items;
    for (const double centre : centres) {
        for (std::size_t w = 0; w < windows_per_group; ++w) {
            // Every value of an embedding lies around the same centre, so two groups are separated
            // in all dimensions at once.
            Embedding e{};
            for (float& v : e) {
                v = static_cast<float>(centre + jitter.next(spread));
            }
            items.push_back(e);
        }
    }
    return items;
}

struct CountCase {
    std::string name;
    std::vector<double> centres;
    std::size_t windows_per_group;
    double spread;
    std::size_t max_clusters;
    std::size_t expected;
};

class ClusterCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ClusterCountTest, FindsTheGroups) {
    const auto& c = GetParam();
    EXPECT_EQ(eigengap_cluster_count(groups(c.centres, c.windows_per_group, c.spread), c.max_clusters), c.expected);
}

// Besides clear groups, the table covers the limits. A cap of 1 gives 1 although there are two
// groups, and two windows in total (2 centres with 1 each) are too few to split and also give 1.
// The thinned case has 2 x 400 = 800 windows and must still find 2.
INSTANTIATE_TEST_SUITE_P(
    Groups, ClusterCountTest,
    ::testing::Values(CountCase{"one_voice", {0.0}, 60, 0.5, 8, 1},
                      CountCase{"three_voices", {0.0, 3.0, 6.0}, 40, 0.5, 8, 3},
                      // The same three groups, only ten times wider apart and wider each: no threshold to move.
                      CountCase{"three_voices_scaled", {0.0, 30.0, 60.0}, 40, 5.0, 8, 3},
                      CountCase{"six_voices", {0.0, 2.0, 4.0, 6.0, 8.0, 10.0}, 30, 0.4, 8, 6},
                      CountCase{"two_voices_thinned", {0.0, 3.0}, 400, 0.5, 8, 2},
                      CountCase{"no_count_asked", {0.0, 3.0}, 20, 0.5, 1, 1},
                      CountCase{"too_few_windows", {0.0, 3.0}, 1, 0.5, 8, 1}),
    [](const auto& test) { return test.param.name; });

TEST(ClusterCount, StaysWithinTheCap) {
    // Six groups are present, more than any cap tried, so the right count is out of reach. Only
    // the range from 1 to the cap is required, not a particular value.
    const auto items = groups({0.0, 2.0, 4.0, 6.0, 8.0, 10.0}, 20, 0.4);
    for (std::size_t cap = 2; cap <= 5; ++cap) {
        SCOPED_TRACE(cap);
        const auto count = eigengap_cluster_count(items, cap);
        EXPECT_GE(count, 1U);
        EXPECT_LE(count, cap);
    }
}

}  // namespace
}  // namespace halvora::vocalith

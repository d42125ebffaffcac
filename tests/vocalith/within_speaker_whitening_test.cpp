/*
 * Tests the whitening learned from how one speaker's windows differ from each other, and the eigen
 * decomposition declared with it. A made-up speaker with known variation is added to a
 * WithinSpeakerSpread, which then yields an EmbeddingMap for a given strength. The tests compare
 * distances after mapping, with the strength 0 map as the baseline, and check that a map can be
 * undone. A spread that has seen no usable pair yields no map.
 */
#include "within_speaker_whitening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace halvora::vocalith {
namespace {

Embedding along(float first, float second, float third = 0.0F) {
    Embedding e{};
    e[0] = first;
    e[1] = second;
    e[2] = third;
    return e;
}

// Pairs of windows two steps apart, and nothing else two steps apart: half the pairs differ by 4
// in the first value, the other half by 1 in the second. One speaker who varies four times more
// along the first value than along the second.
struct Wobbling {
    // Parallel lists: window_index[i] is the position of items[i], and the two windows of a pair
    // are neighbours in both.
    std::vector<Embedding> items;
    std::vector<std::size_t> window_index;
};
Wobbling wobbling_speaker() {
    Wobbling w;
    for (std::size_t pair = 0; pair < 8; ++pair) {
        // The sign changes every two pairs while the dimension changes every pair, so both
        // dimensions get two steps up and two down.
        const float side = pair % 4 < 2 ? 1.0F : -1.0F;
        // The third value differs between pairs but is the same within one, so it cancels in the
        // pair's difference.
        w.items.push_back(along(0.5F, -0.5F, 0.1F * static_cast<float>(pair)));
        w.items.push_back(pair % 2 == 0 ? along(0.5F + 4.0F * side, -0.5F, 0.1F * static_cast<float>(pair))
                                        : along(0.5F, -0.5F + side, 0.1F * static_cast<float>(pair)));
        // Positions run 0, 2, 10, 12, 20 and so on. The nearest window of another pair is 8 away,
        // so no unintended pair arises.
        w.window_index.push_back(10 * pair);
        w.window_index.push_back(10 * pair + 2);
    }
    return w;
}

// Summed over the eight pairs. Unmapped, the first value gives 4 * 16 = 64 and the second 4 * 1 =
// 4, hence the ratio of 16 expected below.
double squared_pair_distance(const Wobbling& w, const EmbeddingMap& map, std::size_t value) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < w.items.size(); i += 2) {
        const double d =
            static_cast<double>(map.apply(w.items[i])[value]) - static_cast<double>(map.apply(w.items[i + 1])[value]);
        sum += d * d;
    }
    return sum;
}

TEST(SymmetricEigenTest, RebuildsTheMatrixFromOrthonormalVectors) {
    EmbeddingMap::Matrix m{};
    m[0][0] = 4.0;
    m[0][1] = m[1][0] = 1.5;
    m[1][1] = 2.0;
    m[1][2] = m[2][1] = -0.5;
    m[2][2] = 1.0;
    // Stands apart from the coupled 3 by 3 block. The dimensions left at zero share the eigenvalue
    // 0, and their vectors must still come out orthonormal.
    m[5][5] = 3.0;
    const auto eigen = symmetric_eigen(m);
    for (std::size_t r = 0; r < embedding_size; ++r) {
        for (std::size_t c = 0; c < embedding_size; ++c) {
            double rebuilt = 0.0;
            double dot = 0.0;
            for (std::size_t k = 0; k < embedding_size; ++k) {
                // The vectors are the columns: the first sum rebuilds the matrix from them, the
                // second compares columns r and c with each other.
                rebuilt += eigen.vectors[r][k] * eigen.values[k] * eigen.vectors[c][k];
                dot += eigen.vectors[k][r] * eigen.vectors[k][c];
            }
            EXPECT_NEAR(rebuilt, m[r][c], 1e-9) << r << "," << c;
            EXPECT_NEAR(dot, r == c ? 1.0 : 0.0, 1e-9) << r << "," << c;
        }
    }
}

TEST(WithinSpeakerSpreadTest, KnowsNothingBeforeAnyPair) {
    WithinSpeakerSpread spread;
    EXPECT_FALSE(spread.whitening(0.5));
    const std::vector<Embedding> items{along(1, 2), along(3, 4)};
    const std::vector<std::size_t> far_apart{0, 5};
    // Windows 5 steps apart do not form a pair, so adding them leaves the spread as empty as
    // before.
    spread.add(items, far_apart);
    EXPECT_FALSE(spread.whitening(0.5));
}

TEST(WithinSpeakerSpreadTest, StrengthZeroLeavesTheEmbeddingsAlone) {
    const auto w = wobbling_speaker();
    WithinSpeakerSpread spread;
    spread.add(w.items, w.window_index);
    const auto map = spread.whitening(0.0);
    ASSERT_TRUE(map);
    const auto e = along(1.5F, -2.0F, 0.25F);
    for (std::size_t k = 0; k < embedding_size; ++k) {
        EXPECT_NEAR(map->apply(e)[k], e[k], 1e-5F);
    }
}

TEST(WithinSpeakerSpreadTest, ShrinksTheDirectionOneSpeakerVariesAlongAndKeepsTheScale) {
    const auto w = wobbling_speaker();
    WithinSpeakerSpread spread;
    spread.add(w.items, w.window_index);
    const auto identity = spread.whitening(0.0);
    const auto half = spread.whitening(0.5);
    const auto full = spread.whitening(1.0);
    ASSERT_TRUE(identity && half && full);
    const double raw_ratio = squared_pair_distance(w, *identity, 0) / squared_pair_distance(w, *identity, 1);
    const double half_ratio = squared_pair_distance(w, *half, 0) / squared_pair_distance(w, *half, 1);
    const double full_ratio = squared_pair_distance(w, *full, 0) / squared_pair_distance(w, *full, 1);
    EXPECT_NEAR(raw_ratio, 16.0, 1e-3);
    EXPECT_LT(half_ratio, raw_ratio / 2.0);
    EXPECT_LT(full_ratio, half_ratio);
    EXPECT_GT(full_ratio, 0.9);  // the variance floor keeps it from flipping over
    for (const auto* map : {&*half, &*full}) {
        double kept = 0.0;
        double before = 0.0;
        for (std::size_t k = 0; k < embedding_size; ++k) {
            kept += squared_pair_distance(w, *map, k);
            before += squared_pair_distance(w, *identity, k);
        }
        // Whitening moves spread between dimensions but keeps the total squared distance over the
        // pairs, 64 + 4 = 68, so distance thresholds keep their scale.
        EXPECT_NEAR(kept / before, 1.0, 1e-4);
    }
}

TEST(WithinSpeakerSpreadTest, UndoesWhatItApplies) {
    const auto w = wobbling_speaker();
    WithinSpeakerSpread spread;
    spread.add(w.items, w.window_index);
    // Full strength, the map furthest from the identity among those tested here.
    const auto map = spread.whitening(1.0);
    ASSERT_TRUE(map);
    const auto e = along(0.7F, -1.1F, 2.5F);
    const auto back = map->undo(map->apply(e));
    for (std::size_t k = 0; k < embedding_size; ++k) {
        EXPECT_NEAR(back[k], e[k], 1e-4F);
    }
}

}  // namespace
}  // namespace halvora::vocalith

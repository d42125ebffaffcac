#include "speaker_split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "embedding_fixtures.h"

namespace halvora::vocalith {
namespace {

constexpr std::size_t n = embedding_size;

SquareMatrix diagonal(const std::vector<double>& values) {
    SquareMatrix m(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        m[i * n + i] = values[i];
    }
    return m;
}

// A rank-one matrix v v^T plus a small multiple of the identity.
SquareMatrix outer(const Direction& v, double ridge) {
    SquareMatrix m(n * n, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            m[r * n + c] = v[r] * v[c] + (r == c ? ridge : 0.0);
        }
    }
    return m;
}

struct EigenCase {
    std::string name;
    SquareMatrix a;
    SquareMatrix b;
};

class TopGeneralisedEigenTest : public ::testing::TestWithParam<EigenCase> {};

// The power iteration settles on the top eigenpair: a x = value b x with x^T b x = 1, and no
// eigenvalue lies above it (checked on the basis vectors: e^T a e <= value e^T b e).
TEST_P(TopGeneralisedEigenTest, ConvergesToTheTopEigenpair) {
    const auto& c = GetParam();
    const auto top = top_generalised_eigen(c.a, c.b);
    ASSERT_TRUE(top);
    double norm = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
        double ax = 0.0, bx = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            ax += c.a[r * n + k] * top->vector[k];
            bx += c.b[r * n + k] * top->vector[k];
        }
        EXPECT_NEAR(ax, top->value * bx, 1e-9 * top->value) << r;
        norm += top->vector[r] * bx;
        EXPECT_LE(c.a[r * n + r], top->value * c.b[r * n + r] * (1.0 + 1e-12)) << r;
    }
    EXPECT_NEAR(norm, 1.0, 1e-9);
}

EigenCase diagonal_case() {
    std::vector<double> a(n), b(n, 2.0);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = static_cast<double>(i + 1);
    }
    a[5] = 100.0;  // a clear top, so that the iteration settles well within its budget
    return {"Diagonal", diagonal(a), diagonal(b)};
}

EigenCase rank_one_case() {
    testing::Jitter jitter(11);
    Direction v{};
    std::vector<double> b(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = jitter.next(1.0);
        b[i] = 1.0 + jitter.next(0.5);
    }
    return {"RankOneOverDiagonal", outer(v, 0.01), diagonal(b)};
}

INSTANTIATE_TEST_SUITE_P(Cases, TopGeneralisedEigenTest, ::testing::Values(diagonal_case(), rank_one_case()),
                         [](const auto& test) { return test.param.name; });

TEST(TopGeneralisedEigenTest, GivesNothingForAnIndefiniteSecondMatrix) {
    std::vector<double> b(n, 1.0);
    b[7] = -1.0;
    EXPECT_FALSE(top_generalised_eigen(diagonal(std::vector<double>(n, 1.0)), diagonal(b)));
    EXPECT_FALSE(top_generalised_eigen(SquareMatrix(n * n, 0.0), diagonal(std::vector<double>(n, 1.0))));
}

TEST(SpeakerSplitTest, CovariancesOfTheWindowsAndOfCloseDifferences) {
    const auto windows = testing::flat_all({1.0, 3.0, 2.0});
    const auto total = spread_covariance(windows);
    EXPECT_DOUBLE_EQ(total[0], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(total[n + 2], 2.0 / 3.0);

    const std::vector<std::pair<std::size_t, std::size_t>> pairs{{0, 1}, {1, 2}};
    const auto within = within_speaker_covariance(windows, pairs);
    // Differences 2 and -1: half their mean square is 1.25; correlations are halved, and every
    // variance gets a millionth of the mean variance on top.
    EXPECT_DOUBLE_EQ(within[0], 1.25 * (1.0 + 1e-6) + 1e-12);
    EXPECT_DOUBLE_EQ(within[n], 0.625);
    EXPECT_EQ(within[1], 0.0);  // the upper triangle is left empty
}

}  // namespace
}  // namespace halvora::vocalith

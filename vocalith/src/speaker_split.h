#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "embedding.h"

namespace halvora::vocalith {

// A symmetric embedding_size x embedding_size matrix, row-major.
using SquareMatrix = std::vector<double>;
using Direction = std::array<double, embedding_size>;

// The covariance of the windows about their mean.
SquareMatrix spread_covariance(std::span<const Embedding> windows);

// The covariance within one speaker: half that of the differences of the given pairs of windows,
// taken close in time so that each pair is mostly one speaker. Its correlations are shrunk half
// way towards zero, which keeps the estimate steady for a few hundred windows, and every variance
// gets a little more, so that a dimension that does not change within a speaker (a steady pitch)
// keeps the matrix positive definite. Only the lower triangle is filled.
SquareMatrix within_speaker_covariance(std::span<const Embedding> windows,
                                       std::span<const std::pair<std::size_t, std::size_t>> close_pairs);

// The largest generalised eigenvalue of (a, b), a symmetric and b symmetric positive definite
// (only b's lower triangle is read), and its eigenvector x with a x = value b x, scaled so that
// x^T b x = 1. Power iteration on L^-1 a L^-T (b = L L^T) until the iterate settles. Nothing when
// b is not positive definite or a vanishes along the iterate.
struct GeneralisedEigen {
    double value = 0.0;
    Direction vector{};
};
std::optional<GeneralisedEigen> top_generalised_eigen(const SquareMatrix& a, SquareMatrix b);

// The direction along which a set of windows spreads most, measured against the spread within a
// speaker: the top generalised eigenvector of (spread_covariance, within_speaker_covariance). For
// the windows of one speaker the ratio stays small; the windows of two similar voices give a large
// one along the direction that tells them apart.
struct SpreadDirection {
    double ratio = 0.0;  // variance along the direction over the variance within a speaker
    Embedding direction{};
};

std::optional<SpreadDirection> widest_spread(std::span<const Embedding> windows,
                                             std::span<const std::pair<std::size_t, std::size_t>> close_pairs);

}  // namespace halvora::vocalith

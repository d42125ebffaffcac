#pragma once

#include <optional>
#include <span>
#include <utility>

#include "speaker_clustering.h"

namespace halvora::vocalith {

// The direction along which a set of windows spreads most, measured against the spread within a
// speaker: the top generalised eigenvector of (covariance of the windows, covariance within a
// speaker). The covariance within a speaker is half that of the differences of the given pairs of
// windows, taken close in time so that each pair is mostly one speaker; its correlations are
// shrunk half way towards zero, which keeps the estimate steady for a few hundred windows. For the
// windows of one speaker the ratio stays small; the windows of two similar voices give a large one
// along the direction that tells them apart.
struct SpreadDirection {
    double ratio = 0.0;  // variance along the direction over the variance within a speaker
    Embedding direction{};
};

std::optional<SpreadDirection> widest_spread(std::span<const Embedding> windows,
                                             std::span<const std::pair<std::size_t, std::size_t>> close_pairs);

}  // namespace halvora::vocalith

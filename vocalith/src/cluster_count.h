#pragma once

#include <cstddef>
#include <span>

#include "embedding.h"

namespace halvora::vocalith {

// Most windows that the count looks at; longer blocks are thinned evenly.
inline constexpr std::size_t cluster_count_max_windows = 240;

// How many speakers the windows hold, from 1 to max_clusters, without a distance threshold: the
// affinity of two windows is exp(-d^2 / (s_i s_j)), where s_i is the distance from window i to its
// seventh nearest neighbour, so that it adapts to how tightly each voice clusters. The count is the
// k with the largest gap between the k-th and (k+1)-th eigenvalue of the normalised affinity
// D^-1/2 A D^-1/2 (which has one eigenvalue near 1 per well separated group).
std::size_t eigengap_cluster_count(std::span<const Embedding> items, std::size_t max_clusters);

}  // namespace halvora::vocalith

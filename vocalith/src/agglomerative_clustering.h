#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "embedding.h"

namespace halvora::vocalith {

// The distance between two clusters that may never merge.
inline constexpr double forbidden_distance = std::numeric_limits<double>::infinity();

// One cluster of the agglomerative pass: how many windows it holds, the slot it carries (or -1),
// whether it still takes part, and the first block window it holds.
struct ClusterNode {
    double size = 0.0;
    int slot = -1;
    bool active = true;
    std::size_t first_item = 0;
};

// The clusters after the pass. Clusters 0 to slots - 1 stand for the remembered slots (their size
// is the number of remembered windows), the others began as one block window each.
struct Agglomeration {
    std::vector<ClusterNode> clusters;
    std::vector<std::size_t> owner;  // per block window: the active cluster that holds it
    std::vector<double> distance;    // clusters.size() squared, row-major: average-linkage distances

    double at(std::size_t i, std::size_t j) const { return distance[i * clusters.size() + j]; }
};

// The distance at which the clustering of a block stops: threshold, or, when larger, spread_factor
// times the median distance between windows same_speaker_gap apart (mostly one speaker), so that
// voices that vary more within themselves (recorded ones) are not cut into several clusters.
double stopping_distance(std::span<const Embedding> items, std::span<const std::size_t> item_window, double threshold,
                         double spread_factor);

// Average-linkage agglomerative clustering of the block's windows together with one cluster per
// remembered slot, whose distance to a window is the mean distance to the slot's windows. The
// closest pair merges until no pair lies within threshold; two clusters that both carry a slot
// never merge. With a target_clusters above 0 the threshold is ignored: the merging goes on while
// more than target_clusters clusters remain (and some pair may still merge).
Agglomeration agglomerate(std::span<const Embedding> items, const SlotWindows& memory, double threshold,
                          std::size_t target_clusters = 0);

}  // namespace halvora::vocalith

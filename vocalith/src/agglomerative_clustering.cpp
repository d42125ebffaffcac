/*
 * Groups the windows of one block by voice, with the remembered slots taking part as ready-made
 * clusters. stopping_distance derives a merge limit from the block itself; agglomerate fills a
 * symmetric distance matrix, then keeps folding the closest pair together and updating the matrix.
 * A merged cluster stays in the arrays as inactive, so indexes hold their meaning throughout.
 */
#include "agglomerative_clustering.h"

#include <algorithm>

#include "two_voice_split.h"

namespace halvora::vocalith {

double stopping_distance(std::span<const Embedding> items, std::span<const std::size_t> item_window, double threshold,
                         double spread_factor) {
    if (spread_factor <= 0.0) {
        return threshold;
    }
    std::vector<double> distances;
    for (const auto& [first, second] : close_pairs(item_window, same_speaker_gap)) {
        distances.push_back(embedding_distance(items[first], items[second]));
    }
    // A block with no pair at that gap gives no spread to measure, and the median below needs at
    // least one value.
    if (distances.empty()) {
        return threshold;
    }
    // An even count takes the upper median: for 0.4, 0.8, 0.9 and 1.2 it is 0.9, so a factor of
    // 1.5 gives 1.35, which replaces a threshold of 1.0.
    const auto middle = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
    std::nth_element(distances.begin(), middle, distances.end());
    return std::max(threshold, spread_factor * *middle);
}

Agglomeration agglomerate(std::span<const Embedding> items, const SlotWindows& memory, double threshold,
                          std::size_t target_clusters) {
    const std::size_t slots = memory.size();
    // Slots come first, then windows: with 2 slots and 3 windows n is 5, and window 0 is cluster
    // 2.
    const std::size_t n = slots + items.size();
    Agglomeration result{std::vector<ClusterNode>(n), std::vector<std::size_t>(items.size()),
                         std::vector<double>(n * n, 0.0)};
    auto& clusters = result.clusters;
    auto at = [&](std::size_t i, std::size_t j) -> double& { return result.distance[i * n + j]; };
    for (std::size_t s = 0; s < slots; ++s) {
        clusters[s] = {static_cast<double>(memory[s].size()), static_cast<int>(s), true, 0};
        for (std::size_t t = 0; t < slots; ++t) {
            at(s, t) = forbidden_distance;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            double sum = 0.0;
            for (const auto& remembered : memory[s]) {
                sum += embedding_distance(remembered, items[i]);
            }
            // The mean divides by the number of remembered windows, so a slot passed in must hold
            // at least one.
            at(s, slots + i) = at(slots + i, s) = sum / static_cast<double>(memory[s].size());
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        clusters[slots + i] = {1.0, -1, true, i};
        for (std::size_t j = 0; j < i; ++j) {
            at(slots + i, slots + j) = at(slots + j, slots + i) = embedding_distance(items[i], items[j]);
        }
        result.owner[i] = slots + i;
    }
    // Each active cluster's nearest other cluster, so that a merge rescans only the rows it touched.
    std::vector<std::size_t> nearest(n, 0);
    std::vector<double> nearest_distance(n, forbidden_distance);
    auto rescan = [&](std::size_t i) {
        nearest_distance[i] = forbidden_distance;
        for (std::size_t j = 0; j < n; ++j) {
            // The diagonal is skipped because a window's distance to itself is stored as 0. On
            // equal distances the lower index stays.
            if (j != i && clusters[j].active && at(i, j) < nearest_distance[i]) {
                nearest_distance[i] = at(i, j);
                nearest[i] = j;
            }
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        rescan(i);
    }
    std::size_t active = n;
    while (n > 0) {
        // Starting at 0 is sound: the lower index survives a merge, so cluster 0 is never made
        // inactive.
        std::size_t first = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (clusters[i].active && nearest_distance[i] < nearest_distance[first]) {
                first = i;
            }
        }
        // A pair exactly at the threshold still merges.
        const bool enough = target_clusters > 0 ? active <= target_clusters : nearest_distance[first] > threshold;
        if (!clusters[first].active || nearest_distance[first] == forbidden_distance || enough) {
            break;
        }
        --active;
        // Keeping the lower index also means that a window joining a slot ends up under the slot's
        // own index.
        const std::size_t keep = std::min(first, nearest[first]);
        const std::size_t gone = std::max(first, nearest[first]);
        ClusterNode& kept = clusters[keep];
        ClusterNode& merged = clusters[gone];
        for (std::size_t k = 0; k < n; ++k) {
            if (!clusters[k].active || k == keep || k == gone) {
                continue;
            }
            const bool both_slots = clusters[k].slot >= 0 && (kept.slot >= 0 || merged.slot >= 0);
            // The average is weighted by size: sizes 3 and 1 at distances 0.4 and 0.8 give (1.2 +
            // 0.8) / 4 = 0.5. It needs the sizes from before the merge, so they are added up only
            // after this loop.
            at(keep, k) = at(k, keep) =
                both_slots ? forbidden_distance
                           : (kept.size * at(keep, k) + merged.size * at(gone, k)) / (kept.size + merged.size);
        }
        kept.size += merged.size;
        kept.slot = std::max(kept.slot, merged.slot);
        kept.first_item = std::min(kept.first_item, merged.first_item);
        merged.active = false;
        nearest_distance[gone] = forbidden_distance;
        for (std::size_t k = 0; k < n; ++k) {
            if (!clusters[k].active) {
                continue;
            }
            // A row that pointed at either half may now be farther from the result, so it needs a
            // full search. For other rows only the distance to the merged cluster has changed, and
            // one comparison is enough.
            if (k == keep || nearest[k] == keep || nearest[k] == gone) {
                rescan(k);
            } else if (at(k, keep) < nearest_distance[k]) {
                nearest_distance[k] = at(k, keep);
                nearest[k] = keep;
            }
        }
        std::replace(result.owner.begin(), result.owner.end(), gone, keep);
    }
    return result;
}

}  // namespace halvora::vocalith

/*
 * Turns the clusters of a block into one slot label per window, and tidies the slots the block
 * opened. Clusters without a slot are first ranked by appearance and size, then given new slots
 * where they qualify, and the rest are attached to a neighbour. The two functions after that work
 * on labels alone: one picks the next slot to drop, the other closes the gaps that drops leave.
 */
#include "slot_opening.h"

#include <algorithm>

#include "frame_layout.h"

namespace halvora::vocalith {

std::vector<int> open_slots(const Agglomeration& agglomeration, std::size_t known_slots, std::size_t min_windows) {
    // A copy, because slots are filled in below while the distances are still read from the
    // agglomeration.
    auto clusters = agglomeration.clusters;
    const std::size_t n = clusters.size();
    std::vector<std::size_t> order;
    for (std::size_t i = known_slots; i < n; ++i) {
        if (clusters[i].active && clusters[i].slot < 0) {
            order.push_back(i);
        }
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return clusters[a].first_item < clusters[b].first_item; });
    int next_slot = static_cast<int>(known_slots);
    std::size_t largest = order.empty() ? 0 : order.front();
    for (const std::size_t i : order) {
        if (clusters[i].size > clusters[largest].size) {
            largest = i;
        }
    }
    for (const std::size_t i : order) {
        // With no known slots, min_windows 6 and clusters of 4 and 3 windows, the 4 opens slot 0
        // and the 3 joins it below.
        const bool big = clusters[i].size >= static_cast<double>(min_windows) || (known_slots == 0 && i == largest);
        // Once speaker_slots is reached, even a big cluster stays without a slot here and is
        // attached in the next loop.
        if (big && next_slot < static_cast<int>(speaker_slots)) {
            clusters[i].slot = next_slot++;
        }
    }
    for (const std::size_t i : order) {
        if (clusters[i].slot >= 0) {
            continue;
        }
        double closest = forbidden_distance;
        for (std::size_t k = 0; k < n; ++k) {
            // A cluster attached in an earlier round counts as having a slot, so later ones can
            // join through it.
            if (clusters[k].active && clusters[k].slot >= 0 && agglomeration.at(i, k) < closest) {
                closest = agglomeration.at(i, k);
                clusters[i].slot = clusters[k].slot;
            }
        }
    }
    std::vector<int> labels(agglomeration.owner.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        labels[i] = clusters[agglomeration.owner[i]].slot;
    }
    return labels;
}

std::optional<int> smallest_short_new_slot(std::span<const int> labels, std::size_t known_slots,
                                           std::size_t min_windows) {
    std::vector<std::size_t> counts(speaker_slots, 0);
    for (const int label : labels) {
        ++counts[static_cast<std::size_t>(label)];
    }
    std::size_t used = 0;
    std::optional<int> smallest;
    for (std::size_t slot = 0; slot < speaker_slots; ++slot) {
        if (counts[slot] == 0) {
            continue;
        }
        ++used;
        // With known_slots 1, min_windows 6 and counts 40, 3 and 5, this picks slot 1.
        if (slot >= known_slots && counts[slot] < min_windows &&
            (!smallest || counts[slot] < counts[static_cast<std::size_t>(*smallest)])) {
            smallest = static_cast<int>(slot);
        }
    }
    return used < 2 ? std::nullopt : smallest;
}

void number_new_slots(std::vector<int>& labels, std::size_t known_slots) {
    std::vector<int> renumbered(speaker_slots, -1);
    int next_slot = static_cast<int>(known_slots);
    for (int& label : labels) {
        if (label >= static_cast<int>(known_slots)) {
            // The first window of a slot fixes its new number and later ones reuse it: with
            // known_slots 2, labels 4 0 3 4 become 2 0 3 2.
            auto& target = renumbered[static_cast<std::size_t>(label)];
            if (target < 0) {
                target = next_slot++;
            }
            label = target;
        }
    }
}

}  // namespace halvora::vocalith

#pragma once

#include <span>
#include <vector>

#include "embedding.h"

namespace halvora::vocalith {

struct SlotCentroid {
    int slot = 0;
    Embedding centroid{};
};

// The centroid of every slot that the labels use, except the dropped ones, in slot order: the
// mean of the slot's remembered windows and of the block windows labelled with it.
std::vector<SlotCentroid> slot_centroids(std::span<const Embedding> items, const SlotWindows& memory,
                                         std::span<const int> labels, std::span<const int> dropped);

// The cheapest sequence of slots for the windows (Viterbi): each window costs its distance to the
// centroid of its slot, and each change of slot from one window to the next costs switch_penalty.
// Ties keep the slot of the previous window, then the lower slot.
std::vector<int> viterbi_labels(std::span<const Embedding> items, std::span<const SlotCentroid> centroids,
                                double switch_penalty);

}  // namespace halvora::vocalith

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "agglomerative_clustering.h"

namespace halvora::vocalith {

// One slot per block window from the clusters: a cluster that joined a remembered slot keeps it;
// a cluster without one opens the next free slot, in order of first appearance and up to
// speaker_slots, when it holds at least min_windows windows (before any slot is known, the
// largest cluster opens one whatever its size); every other cluster joins the nearest cluster
// that has a slot.
std::vector<int> open_slots(const Agglomeration& clusters, std::size_t known_slots, std::size_t min_windows);

// The new slot (known_slots or above) that holds the fewest windows, when that is less than
// min_windows and the labels use at least two slots; the lowest such slot on a tie.
std::optional<int> smallest_short_new_slot(std::span<const int> labels, std::size_t known_slots,
                                           std::size_t min_windows);

// Numbers the new slots (known_slots or above) without gaps, in order of first appearance.
void number_new_slots(std::vector<int>& labels, std::size_t known_slots);

}  // namespace halvora::vocalith

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "embedding.h"

namespace halvora::vocalith {

// Windows this far apart (a third of an embedding window with the default settings) are taken
// as one speaker.
inline constexpr std::size_t same_speaker_gap = 2;

// Pairs (m, k) of positions in window_index (ascending block window numbers) whose windows lie
// exactly gap windows apart.
std::vector<std::pair<std::size_t, std::size_t>> close_pairs(std::span<const std::size_t> window_index,
                                                             std::size_t gap);

// Two-means in one dimension: a cut half way between the means of the positions on either side,
// starting from the mean of all of them.
double two_means_cut(std::span<const double> positions);

// How one slot's windows part when they hold two voices.
struct SlotSplit {
    std::vector<bool> moved;      // per window: it goes to the new slot
    std::vector<Embedding> kept;  // the slot's remembered windows on the side that keeps it
    std::vector<Embedding> gone;  // those on the other side, the new slot's memory
};

// Tests the block windows of one slot for two voices (window_index gives their block window
// numbers, ascending): when they spread split_ratio times more along some direction than one
// speaker's windows do (widest_spread, with pairs of windows two steps apart as the same speaker),
// they are cut in two along that direction. The side with most of the slot's remembered windows
// (or, without any, the side of its first window) keeps the slot. Nothing when the spread stays
// below split_ratio or either side would hold fewer than min_windows windows.
std::optional<SlotSplit> split_two_voices(std::span<const Embedding> windows, std::span<const std::size_t> window_index,
                                          std::span<const Embedding> remembered, double split_ratio,
                                          std::size_t min_windows);

// The numbering of the new slots (known_slots or above) after splits, in order of first
// appearance in the labels: renumbered[slot] is the new number, -1 for slots without windows;
// slot_count is the number of slots kept. Nothing when a new slot (or one of the memory_slots that
// the splits filled) holds fewer than min_windows windows, so that the splits are undone.
struct SplitNumbering {
    std::vector<int> renumbered;
    std::size_t slot_count = 0;
};
std::optional<SplitNumbering> number_split_slots(std::span<const int> labels, std::size_t known_slots,
                                                 std::size_t memory_slots, std::size_t min_windows);

}  // namespace halvora::vocalith

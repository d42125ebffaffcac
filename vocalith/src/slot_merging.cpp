/*
 * Sums each slot's windows once into a count, a vector sum and a sum of squared norms, then folds
 * the closest pair together round after round, relabelling the block's windows as it goes.
 * Centroids and spreads come from these sums alone, so a merge is one addition and no window is
 * read again. Labels and memory positions index the slot array unchecked, so both must lie below
 * speaker_slots.
 */
#include "slot_merging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "frame_layout.h"

namespace halvora::vocalith {
namespace {

// The windows of one slot, summed: their count, their sum and the sum of their squared norms.
struct SlotSums {
    double count = 0.0;
    std::array<double, embedding_size> sum{};
    double squares = 0.0;

    void add(const Embedding& e) {
        count += 1.0;
        for (std::size_t d = 0; d < embedding_size; ++d) {
            const auto value = static_cast<double>(e[d]);
            sum[d] += value;
            squares += value * value;
        }
    }
    void add(const SlotSums& other) {
        count += other.count;
        for (std::size_t d = 0; d < embedding_size; ++d) {
            sum[d] += other.sum[d];
        }
        squares += other.squares;
    }
    // Mean squared distance of the windows to their centroid, per dimension as embedding_distance.
    double spread_squared() const {
        double centroid_norm = 0.0;
        for (const double s : sum) {
            centroid_norm += (s / count) * (s / count);
        }
        // Mean squared norm minus the centroid's squared norm: windows with 1 and 3 in one
        // dimension and zeros elsewhere give 10 / 2 - 4 = 1 before the division. Rounding can push
        // nearly identical windows below zero, hence the clamp. The count must not be zero.
        return std::max(0.0, squares / count - centroid_norm) / embedding_size;
    }
};

// The centroid distance of two slots over their pooled spread.
double closeness(const SlotSums& a, const SlotSums& b) {
    double gap = 0.0;
    for (std::size_t d = 0; d < embedding_size; ++d) {
        const double diff = a.sum[d] / a.count - b.sum[d] / b.count;
        gap += diff * diff;
    }
    const double pooled = (a.spread_squared() + b.spread_squared()) / 2.0;
    // Two slots of one window each have no spread to measure the gap by; the infinite ratio keeps
    // them apart.
    return pooled > 0.0 ? std::sqrt(gap / embedding_size / pooled) : HUGE_VAL;
}

}  // namespace

std::vector<int> merge_close_slots(std::span<const Embedding> items, const SlotWindows& memory, std::vector<int> labels,
                                   double merge_ratio) {
    std::array<SlotSums, speaker_slots> slots{};
    for (std::size_t s = 0; s < memory.size(); ++s) {
        for (const auto& e : memory[s]) {
            slots[s].add(e);
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        slots[static_cast<std::size_t>(labels[i])].add(items[i]);
    }
    const std::size_t known = memory.size();
    while (true) {
        std::optional<std::pair<std::size_t, std::size_t>> closest;
        double closest_ratio = merge_ratio;
        // Starting b at the first new slot leaves out pairs of known slots, and makes the slot
        // that disappears a new one.
        for (std::size_t b = known; b < speaker_slots; ++b) {
            for (std::size_t a = 0; a < b; ++a) {
                if (slots[a].count == 0.0 || slots[b].count == 0.0) {
                    continue;
                }
                const double ratio = closeness(slots[a], slots[b]);
                // Strict, so a pair exactly at merge_ratio stays apart and the pair scanned first
                // wins a tie.
                if (ratio < closest_ratio) {
                    closest_ratio = ratio;
                    closest = {a, b};
                }
            }
        }
        if (!closest) {
            return labels;
        }
        const auto [kept, gone] = *closest;
        slots[kept].add(slots[gone]);
        // The zero count keeps the emptied slot out of later rounds.
        slots[gone] = {};
        std::replace(labels.begin(), labels.end(), static_cast<int>(gone), static_cast<int>(kept));
    }
}

}  // namespace halvora::vocalith

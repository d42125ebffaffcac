/*
 * Smooths the slot labels of a run of windows in two steps. First each slot in use gets a mean
 * embedding from its remembered and its current windows; then a dynamic programme picks the slot
 * sequence with the least total of distances and switch penalties. The centroids carry their slot
 * numbers, because the second step works with positions in the centroid list and translates back
 * only when it writes labels.
 */
#include "viterbi_smoothing.h"

#include <algorithm>
#include <array>
#include <utility>

namespace halvora::vocalith {

std::vector<SlotCentroid> slot_centroids(std::span<const Embedding> items, const SlotWindows& memory,
                                         std::span<const int> labels, std::span<const int> dropped) {
    std::vector<int> slots;
    for (const int label : labels) {
        if (std::find(slots.begin(), slots.end(), label) == slots.end() &&
            std::find(dropped.begin(), dropped.end(), label) == dropped.end()) {
            slots.push_back(label);
        }
    }
    std::sort(slots.begin(), slots.end());
    std::vector<std::array<double, embedding_size>> sums(slots.size());
    std::vector<double> counts(slots.size(), 0.0);
    auto add = [&](std::size_t s, const Embedding& e) {
        for (std::size_t d = 0; d < embedding_size; ++d) {
            sums[s][d] += static_cast<double>(e[d]);
        }
        counts[s] += 1.0;
    };
    for (std::size_t s = 0; s < slots.size(); ++s) {
        sums[s].fill(0.0);
        // A slot may be newer than the memory; its centroid then comes from the labelled windows
        // alone.
        if (static_cast<std::size_t>(slots[s]) < memory.size()) {
            for (const auto& e : memory[static_cast<std::size_t>(slots[s])]) {
                add(s, e);
            }
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A dropped label is not in slots, so the search yields slots.size() and the window counts
        // for no centroid.
        const auto s = static_cast<std::size_t>(std::find(slots.begin(), slots.end(), labels[i]) - slots.begin());
        if (s < slots.size()) {
            add(s, items[i]);
        }
    }
    std::vector<SlotCentroid> centroids(slots.size());
    // No count is zero here as long as labels has one entry per item, since each slot was taken
    // from a label.
    for (std::size_t s = 0; s < slots.size(); ++s) {
        centroids[s].slot = slots[s];
        for (std::size_t d = 0; d < embedding_size; ++d) {
            centroids[s].centroid[d] = static_cast<float>(sums[s][d] / counts[s]);
        }
    }
    return centroids;
}

std::vector<int> viterbi_labels(std::span<const Embedding> items, std::span<const SlotCentroid> centroids,
                                double switch_penalty) {
    const std::size_t m = centroids.size();
    std::vector<double> cost(m, 0.0);
    // Row i holds, for each state, the state of window i - 1 on its cheapest path.
    std::vector<std::size_t> back(items.size() * m, 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::vector<double> next(m);
        for (std::size_t s = 0; s < m; ++s) {
            std::size_t from = s;
            double best = cost[s];
            // Staying is the starting value and only a strictly lower cost replaces it. With costs
            // 1.0 and 1.4 and a penalty of 0.3, state 1 is reached from state 0 at 1.3, while
            // state 0 stays at 1.0. The first window has no predecessor, so no switch is tried.
            for (std::size_t r = 0; r < m; ++r) {
                if (i > 0 && cost[r] + switch_penalty < best) {
                    best = cost[r] + switch_penalty;
                    from = r;
                }
            }
            back[i * m + s] = from;
            next[s] = best + embedding_distance(items[i], centroids[s].centroid);
        }
        cost = std::move(next);
    }
    std::vector<int> labels(items.size());
    // Without centroids there is no state to trace back, and each window gets label 0.
    if (m == 0) {
        return labels;
    }
    std::size_t state = static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    // The path is read from the last window backwards; the label must be written before state
    // moves on to the predecessor.
    for (std::size_t i = items.size(); i-- > 0;) {
        labels[i] = centroids[state].slot;
        state = back[i * m + state];
    }
    return labels;
}

}  // namespace halvora::vocalith

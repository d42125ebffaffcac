#include "speaker_clustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "speaker_split.h"

namespace halvora::vocalith {
namespace {

constexpr double forbidden = std::numeric_limits<double>::infinity();
// Windows this far apart (a third of an embedding window with the default settings) are taken
// as one speaker when both belong to the slot under test.
constexpr std::size_t close_pair_windows = 2;

// One cluster of the agglomerative pass: its size, the slot it carries (or -1) and whether it
// still takes part.
struct Cluster {
    double size = 0.0;
    int slot = -1;
    bool active = true;
    std::size_t first_item = 0;
};

}  // namespace

double embedding_distance(const Embedding& a, const Embedding& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < embedding_size; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    return std::sqrt(sum / embedding_size);
}

SpeakerClustering::SpeakerClustering(const DetectorSettings& settings)
    : threshold_(settings.cluster_threshold),
      min_speaker_windows_(
          static_cast<std::size_t>(std::ceil(settings.min_speaker_seconds / settings.embedding_step_seconds - 1e-9))),
      switch_penalty_(settings.switch_penalty),
      memory_windows_(static_cast<std::size_t>(settings.slot_memory_windows)),
      split_ratio_(settings.split_ratio) {}

std::vector<int> SpeakerClustering::assign(std::span<const std::optional<Embedding>> windows) {
    std::vector<Embedding> items;
    std::vector<std::size_t> item_window;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (windows[w]) {
            items.push_back(*windows[w]);
            item_window.push_back(w);
        }
    }
    std::vector<int> labels(windows.size(), -1);
    if (items.empty()) {
        return labels;
    }
    std::vector<std::vector<Embedding>> memory(slot_memory_.size());
    for (std::size_t s = 0; s < slot_memory_.size(); ++s) {
        memory[s].assign(slot_memory_[s].begin(), slot_memory_[s].end());
    }
    auto item_labels = label_items(items, memory);
    if (split_ratio_ > 0.0) {
        split_mixed_slots(items, item_window, memory, item_labels);
    }
    std::size_t i = 0;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (windows[w]) {
            remember(*windows[w], item_labels[i++]);
        }
    }
    // Each window takes the label of the nearest window with an embedding, the earlier on a tie.
    std::size_t next = 0;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        while (next + 1 < item_window.size() && item_window[next + 1] <= w) {
            ++next;
        }
        std::size_t nearest = next;
        if (item_window[next] < w && next + 1 < item_window.size() &&
            item_window[next + 1] - w < w - item_window[next]) {
            nearest = next + 1;
        }
        labels[w] = item_labels[nearest];
    }
    return labels;
}

void SpeakerClustering::split_mixed_slots(const std::vector<Embedding>& items,
                                          const std::vector<std::size_t>& item_window,
                                          std::vector<std::vector<Embedding>>& memory, std::vector<int>& labels) {
    const auto known = static_cast<int>(memory.size());
    const auto labels_before = labels;
    const auto memory_before = memory;
    bool split = false;
    const int slots_before = *std::max_element(labels.begin(), labels.end()) + 1;
    for (int slot = 0; slot < slots_before; ++slot) {
        const int new_slot =
            std::max(static_cast<int>(memory.size()), *std::max_element(labels.begin(), labels.end()) + 1);
        if (new_slot >= static_cast<int>(speaker_slots)) {
            break;
        }
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (labels[i] == slot) {
                members.push_back(i);
            }
        }
        if (members.size() < 2 * min_speaker_windows_) {
            continue;
        }
        std::vector<Embedding> windows;
        std::vector<std::pair<std::size_t, std::size_t>> close_pairs;
        for (std::size_t m = 0, later = 0; m < members.size(); ++m) {
            windows.push_back(items[members[m]]);
            while (later < members.size() &&
                   item_window[members[later]] < item_window[members[m]] + close_pair_windows) {
                ++later;
            }
            if (later < members.size() && item_window[members[later]] == item_window[members[m]] + close_pair_windows) {
                close_pairs.emplace_back(m, later);
            }
        }
        const auto spread = widest_spread(windows, close_pairs);
        if (!spread || spread->ratio < split_ratio_) {
            continue;
        }
        auto along = [&](const Embedding& e) {
            double sum = 0.0;
            for (std::size_t d = 0; d < embedding_size; ++d) {
                sum += static_cast<double>(e[d]) * static_cast<double>(spread->direction[d]);
            }
            return sum;
        };
        // Two-means in one dimension: the cut lies half way between the means of its sides.
        std::vector<double> positions;
        for (const auto& w : windows) {
            positions.push_back(along(w));
        }
        double cut = 0.0;
        for (const double x : positions) {
            cut += x / static_cast<double>(positions.size());
        }
        for (int iteration = 0; iteration < 20; ++iteration) {
            double low = 0.0, high = 0.0, lows = 0.0, highs = 0.0;
            for (const double x : positions) {
                (x < cut ? low : high) += x;
                (x < cut ? lows : highs) += 1.0;
            }
            if (lows == 0.0 || highs == 0.0) {
                break;
            }
            cut = (low / lows + high / highs) / 2.0;
        }
        // The side that holds most of the slot's remembered windows (or its first window) keeps it.
        double memory_high = 0.0;
        const std::vector<Embedding> remembered =
            slot < known ? memory[static_cast<std::size_t>(slot)] : std::vector<Embedding>{};
        for (const auto& e : remembered) {
            memory_high += along(e) >= cut ? 1.0 : -1.0;
        }
        const bool keep_high = remembered.empty() ? positions.front() >= cut : memory_high > 0.0;
        std::size_t moved = 0;
        for (const double x : positions) {
            moved += (x >= cut) != keep_high;
        }
        if (moved < min_speaker_windows_ || members.size() - moved < min_speaker_windows_) {
            continue;
        }
        for (std::size_t m = 0; m < members.size(); ++m) {
            if ((positions[m] >= cut) != keep_high) {
                labels[members[m]] = new_slot;
            }
        }
        if (!remembered.empty()) {
            std::vector<Embedding> kept;
            std::vector<Embedding> gone;
            for (const auto& e : remembered) {
                ((along(e) >= cut) == keep_high ? kept : gone).push_back(e);
            }
            memory[static_cast<std::size_t>(slot)] = std::move(kept);
            memory.resize(static_cast<std::size_t>(new_slot) + 1);
            memory[static_cast<std::size_t>(new_slot)] = std::move(gone);
        }
        split = true;
    }
    if (!split) {
        return;
    }
    labels = smooth(items, memory, labels, {});
    // New slots are numbered in order of first appearance. When the smoothing leaves one of them
    // with less than a speaker's worth of windows, the block keeps its labels from before the splits.
    std::vector<int> renumbered(speaker_slots, -1);
    std::vector<std::size_t> counts(speaker_slots, 0);
    int next_slot = known;
    for (const int label : labels) {
        ++counts[static_cast<std::size_t>(label)];
        if (label >= known && renumbered[static_cast<std::size_t>(label)] < 0) {
            renumbered[static_cast<std::size_t>(label)] = next_slot++;
        }
    }
    const auto slots_after = std::max(static_cast<std::size_t>(next_slot), memory.size());
    for (std::size_t slot = static_cast<std::size_t>(known); slot < slots_after; ++slot) {
        if (counts[slot] < min_speaker_windows_) {
            labels = labels_before;
            memory = memory_before;
            return;
        }
    }
    for (int& label : labels) {
        if (label >= known) {
            label = renumbered[static_cast<std::size_t>(label)];
        }
    }
    slot_memory_.resize(slots_after);
    for (std::size_t slot = 0; slot < memory.size(); ++slot) {
        const auto target = slot < static_cast<std::size_t>(known) ? slot : static_cast<std::size_t>(renumbered[slot]);
        slot_memory_[target].assign(memory[slot].begin(), memory[slot].end());
    }
}

std::vector<int> SpeakerClustering::label_items(const std::vector<Embedding>& items,
                                                const std::vector<std::vector<Embedding>>& memory) const {
    // A new slot that the smoothing leaves with less than a speaker's worth of windows is dropped
    // and its windows go to the remaining slots.
    const auto clustered = cluster(items, memory);
    std::vector<int> dropped;
    auto item_labels = smooth(items, memory, clustered, dropped);
    while (true) {
        std::vector<std::size_t> counts(speaker_slots, 0);
        for (const int label : item_labels) {
            ++counts[static_cast<std::size_t>(label)];
        }
        std::size_t states = 0;
        int smallest = -1;
        for (std::size_t slot = 0; slot < speaker_slots; ++slot) {
            if (counts[slot] > 0) {
                ++states;
                if (slot >= memory.size() && counts[slot] < min_speaker_windows_ &&
                    (smallest < 0 || counts[slot] < counts[static_cast<std::size_t>(smallest)])) {
                    smallest = static_cast<int>(slot);
                }
            }
        }
        if (smallest < 0 || states < 2) {
            break;
        }
        dropped.push_back(smallest);
        item_labels = smooth(items, memory, clustered, dropped);
    }
    // Slots that the smoothing emptied are not opened: number the new ones without gaps.
    std::vector<int> renumbered(speaker_slots, -1);
    int next_slot = static_cast<int>(memory.size());
    for (int& label : item_labels) {
        if (label >= static_cast<int>(memory.size())) {
            auto& target = renumbered[static_cast<std::size_t>(label)];
            if (target < 0) {
                target = next_slot++;
            }
            label = target;
        }
    }
    return item_labels;
}

std::vector<int> SpeakerClustering::cluster(const std::vector<Embedding>& items,
                                            const std::vector<std::vector<Embedding>>& memory) const {
    const std::size_t slots = memory.size();
    const std::size_t n = slots + items.size();
    // Clusters 0..slots-1 are the remembered slots, the others one window each.
    std::vector<Cluster> clusters(n);
    std::vector<double> distance(n * n, 0.0);
    auto at = [&](std::size_t i, std::size_t j) -> double& { return distance[i * n + j]; };
    for (std::size_t s = 0; s < slots; ++s) {
        clusters[s] = {static_cast<double>(memory[s].size()), static_cast<int>(s), true, 0};
        for (std::size_t t = 0; t < slots; ++t) {
            at(s, t) = forbidden;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            double sum = 0.0;
            for (const auto& remembered : memory[s]) {
                sum += embedding_distance(remembered, items[i]);
            }
            at(s, slots + i) = at(slots + i, s) = sum / static_cast<double>(memory[s].size());
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        clusters[slots + i] = {1.0, -1, true, i};
        for (std::size_t j = 0; j < i; ++j) {
            at(slots + i, slots + j) = at(slots + j, slots + i) = embedding_distance(items[i], items[j]);
        }
    }
    std::vector<std::size_t> owner(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        owner[i] = slots + i;
    }
    // Each active cluster's nearest other cluster, so that a merge rescans only the rows it touched.
    std::vector<std::size_t> nearest(n, 0);
    std::vector<double> nearest_distance(n, forbidden);
    auto rescan = [&](std::size_t i) {
        nearest_distance[i] = forbidden;
        for (std::size_t j = 0; j < n; ++j) {
            if (j != i && clusters[j].active && at(i, j) < nearest_distance[i]) {
                nearest_distance[i] = at(i, j);
                nearest[i] = j;
            }
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        rescan(i);
    }
    while (true) {
        std::size_t first = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (clusters[i].active && nearest_distance[i] < nearest_distance[first]) {
                first = i;
            }
        }
        if (!clusters[first].active || nearest_distance[first] > threshold_) {
            break;
        }
        const std::size_t keep = std::min(first, nearest[first]);
        const std::size_t gone = std::max(first, nearest[first]);
        Cluster& kept = clusters[keep];
        Cluster& merged = clusters[gone];
        for (std::size_t k = 0; k < n; ++k) {
            if (!clusters[k].active || k == keep || k == gone) {
                continue;
            }
            const bool both_slots = clusters[k].slot >= 0 && (kept.slot >= 0 || merged.slot >= 0);
            at(keep, k) = at(k, keep) =
                both_slots ? forbidden
                           : (kept.size * at(keep, k) + merged.size * at(gone, k)) / (kept.size + merged.size);
        }
        kept.size += merged.size;
        kept.slot = std::max(kept.slot, merged.slot);
        kept.first_item = std::min(kept.first_item, merged.first_item);
        merged.active = false;
        nearest_distance[gone] = forbidden;
        for (std::size_t k = 0; k < n; ++k) {
            if (!clusters[k].active) {
                continue;
            }
            if (k == keep || nearest[k] == keep || nearest[k] == gone) {
                rescan(k);
            } else if (at(k, keep) < nearest_distance[k]) {
                nearest_distance[k] = at(k, keep);
                nearest[k] = keep;
            }
        }
        for (auto& o : owner) {
            if (o == gone) {
                o = keep;
            }
        }
    }

    // Slots for the clusters without one: big enough ones open new slots in order of first
    // appearance; the others join the nearest cluster with a slot.
    std::vector<std::size_t> order;
    for (std::size_t i = slots; i < n; ++i) {
        if (clusters[i].active && clusters[i].slot < 0) {
            order.push_back(i);
        }
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return clusters[a].first_item < clusters[b].first_item; });
    int next_slot = static_cast<int>(slots);
    std::size_t largest = order.empty() ? 0 : order.front();
    for (const std::size_t i : order) {
        if (clusters[i].size > clusters[largest].size) {
            largest = i;
        }
    }
    for (const std::size_t i : order) {
        const bool big = clusters[i].size >= static_cast<double>(min_speaker_windows_) || (slots == 0 && i == largest);
        if (big && next_slot < static_cast<int>(speaker_slots)) {
            clusters[i].slot = next_slot++;
        }
    }
    for (const std::size_t i : order) {
        if (clusters[i].slot >= 0) {
            continue;
        }
        double closest = forbidden;
        for (std::size_t k = 0; k < n; ++k) {
            if (clusters[k].active && clusters[k].slot >= 0 && at(i, k) < closest) {
                closest = at(i, k);
                clusters[i].slot = clusters[k].slot;
            }
        }
    }
    std::vector<int> labels(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        labels[i] = clusters[owner[i]].slot;
    }
    return labels;
}

std::vector<int> SpeakerClustering::smooth(const std::vector<Embedding>& items,
                                           const std::vector<std::vector<Embedding>>& memory,
                                           const std::vector<int>& labels, const std::vector<int>& dropped) const {
    // Centroids of the slots that this block uses, from its windows and the slot's memory.
    std::vector<int> states;
    for (const int label : labels) {
        if (std::find(states.begin(), states.end(), label) == states.end() &&
            std::find(dropped.begin(), dropped.end(), label) == dropped.end()) {
            states.push_back(label);
        }
    }
    std::sort(states.begin(), states.end());
    std::vector<std::array<double, embedding_size>> sums(states.size());
    std::vector<double> counts(states.size(), 0.0);
    auto add = [&](std::size_t s, const Embedding& e) {
        for (std::size_t d = 0; d < embedding_size; ++d) {
            sums[s][d] += static_cast<double>(e[d]);
        }
        counts[s] += 1.0;
    };
    for (std::size_t s = 0; s < states.size(); ++s) {
        sums[s].fill(0.0);
        if (static_cast<std::size_t>(states[s]) < memory.size()) {
            for (const auto& e : memory[static_cast<std::size_t>(states[s])]) {
                add(s, e);
            }
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto state =
            static_cast<std::size_t>(std::find(states.begin(), states.end(), labels[i]) - states.begin());
        if (state < states.size()) {
            add(state, items[i]);
        }
    }
    std::vector<Embedding> centroids(states.size());
    for (std::size_t s = 0; s < states.size(); ++s) {
        for (std::size_t d = 0; d < embedding_size; ++d) {
            centroids[s][d] = static_cast<float>(sums[s][d] / counts[s]);
        }
    }

    const std::size_t m = states.size();
    std::vector<double> cost(m, 0.0);
    std::vector<std::size_t> back(items.size() * m, 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::vector<double> next(m);
        for (std::size_t s = 0; s < m; ++s) {
            std::size_t from = s;
            double best = cost[s];
            for (std::size_t r = 0; r < m; ++r) {
                if (i > 0 && cost[r] + switch_penalty_ < best) {
                    best = cost[r] + switch_penalty_;
                    from = r;
                }
            }
            back[i * m + s] = from;
            next[s] = best + embedding_distance(items[i], centroids[s]);
        }
        cost = std::move(next);
    }
    std::vector<int> smoothed(items.size());
    std::size_t state = static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    for (std::size_t i = items.size(); i-- > 0;) {
        smoothed[i] = states[state];
        state = back[i * m + state];
    }
    return smoothed;
}

void SpeakerClustering::remember(const Embedding& item, int label) {
    const auto slot = static_cast<std::size_t>(label);
    if (slot >= slot_memory_.size()) {
        slot_memory_.resize(slot + 1);
    }
    auto& memory = slot_memory_[slot];
    memory.push_back(item);
    if (memory.size() > memory_windows_) {
        memory.pop_front();
    }
}

}  // namespace halvora::vocalith

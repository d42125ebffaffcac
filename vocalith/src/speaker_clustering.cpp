/*
 * Labels the windows of one block by speaker slot and carries what it learns into the next. assign
 * sets aside windows without an embedding, brings block and memory into one whitened space, has
 * label_items find the slots and split_mixed_slots divide them, then stores the raw embeddings.
 * Remembered slots keep their numbers throughout; newer ones are provisional until numbered.
 * Blocks go through one object in order, since slot_memory_ and within_spread_ persist between
 * calls.
 */
#include "speaker_clustering.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "agglomerative_clustering.h"
#include "cluster_count.h"
#include "frame_layout.h"
#include "slot_merging.h"
#include "slot_opening.h"
#include "two_voice_split.h"
#include "viterbi_smoothing.h"

namespace halvora::vocalith {
namespace {

// Guards the conversion of seconds to whole windows against rounding up an exact quotient.
constexpr double window_count_tolerance = 1e-9;

}  // namespace

// The tolerance comes off before rounding up: a quotient of 6.0000000001 still gives 6 windows,
// while 6.2 gives 7.
SpeakerClustering::SpeakerClustering(const DetectorSettings& settings)
    : threshold_(settings.cluster_threshold),
      threshold_spread_factor_(settings.threshold_spread_factor),
      count_max_slots_(static_cast<std::size_t>(settings.count_max_slots)),
      min_speaker_windows_(static_cast<std::size_t>(
          std::ceil(settings.min_speaker_seconds / settings.embedding_step_seconds - window_count_tolerance))),
      switch_penalty_(settings.switch_penalty),
      split_ratio_(settings.split_ratio),
      merge_ratio_(settings.merge_ratio),
      whitening_strength_(settings.whitening_strength),
      slot_memory_(static_cast<std::size_t>(settings.slot_memory_windows)) {}

std::vector<int> SpeakerClustering::assign(std::span<const std::optional<Embedding>> windows) {
    std::vector<Embedding> items;
    std::vector<std::size_t> item_window;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (windows[w]) {
            items.push_back(*windows[w]);
            item_window.push_back(w);
        }
    }
    // Returns before any state changes, so a block without embeddings leaves the slot memory and
    // the spread estimate as they were.
    if (items.empty()) {
        return std::vector<int>(windows.size(), -1);
    }
    // The stages work on whitened embeddings; the memory keeps them as they came.
    const auto raw_items = items;
    auto memory = slot_memory_.windows();
    std::optional<EmbeddingMap> whitening;
    if (whitening_strength_ > 0.0) {
        within_spread_.add(items, item_window);
        whitening = within_spread_.whitening(whitening_strength_);
    }
    if (whitening) {
        std::transform(items.begin(), items.end(), items.begin(),
                       [&](const Embedding& e) { return whitening->apply(e); });
        whitening->apply(memory);
    }
    // Known slots never merge, so the clustering cannot end with fewer clusters than them.
    const std::size_t target_clusters =
        count_max_slots_ > 0 ? std::max(eigengap_cluster_count(items, count_max_slots_), memory.size()) : 0;
    auto item_labels =
        label_items(items, memory, stopping_distance(items, item_window, threshold_, threshold_spread_factor_),
                    target_clusters);
    if (split_ratio_ > 0.0) {
        // Works on copies of memory and labels, so when nothing comes back item_labels still holds
        // the result of label_items, and memory.size() below is still the number of slots known
        // before this block.
        if (auto split = split_mixed_slots(items, item_window, memory, item_labels)) {
            item_labels = std::move(split->labels);
            if (whitening) {
                whitening->undo(split->memory);
            }
            slot_memory_.take_split(split->memory, split->renumbered, memory.size(), split->slot_count);
        }
    }
    // Comes after take_split, because item_labels already carry the numbers given after the split.
    slot_memory_.remember(raw_items, item_labels);
    return nearest_item_labels(item_window, item_labels, windows.size());
}

std::vector<int> SpeakerClustering::label_items(std::span<const Embedding> items, const SlotWindows& memory,
                                                double threshold, std::size_t target_clusters) const {
    auto clustered =
        open_slots(agglomerate(items, memory, threshold, target_clusters), memory.size(), min_speaker_windows_);
    if (merge_ratio_ > 0.0) {
        clustered = merge_close_slots(items, memory, std::move(clustered), merge_ratio_);
    }
    std::vector<int> dropped;
    auto labels = smooth(items, memory, clustered, dropped);
    // Each round restarts from clustered with one more new slot dropped, so the windows of a
    // dropped slot spread over the remaining centroids and the loop runs out of slots to drop.
    while (const auto smallest = smallest_short_new_slot(labels, memory.size(), min_speaker_windows_)) {
        dropped.push_back(*smallest);
        labels = smooth(items, memory, clustered, dropped);
    }
    // Comes last, since clustered and dropped use the old numbers: with 2 known slots, a surviving
    // slot 3 becomes 2 once slot 2 is gone.
    number_new_slots(labels, memory.size());
    return labels;
}

std::vector<int> SpeakerClustering::smooth(std::span<const Embedding> items, const SlotWindows& memory,
                                           std::span<const int> labels, std::span<const int> dropped) const {
    return viterbi_labels(items, slot_centroids(items, memory, labels, dropped), switch_penalty_);
}

std::optional<SpeakerClustering::SplitOutcome> SpeakerClustering::split_mixed_slots(
    std::span<const Embedding> items, std::span<const std::size_t> item_window, SlotWindows memory,
    std::vector<int> labels) const {
    const std::size_t known = memory.size();
    auto highest_label = [&] { return *std::max_element(labels.begin(), labels.end()); };
    bool split = false;
    // Fixed before the loop, so slots opened by a split are not split again in this block.
    const int slots_before = highest_label() + 1;
    for (int slot = 0; slot < slots_before; ++slot) {
        // The number must be free in the memory as well as in the labels: with 3 remembered slots
        // and a block that uses only 0 and 1, the new slot is 3, not 2.
        const int new_slot = std::max(static_cast<int>(memory.size()), highest_label() + 1);
        if (new_slot >= static_cast<int>(speaker_slots)) {
            break;
        }
        std::vector<std::size_t> members;
        std::vector<Embedding> windows;
        std::vector<std::size_t> window_index;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (labels[i] == slot) {
                members.push_back(i);
                windows.push_back(items[i]);
                window_index.push_back(item_window[i]);
            }
        }
        if (members.size() < 2 * min_speaker_windows_) {
            continue;
        }
        const auto slot_index = static_cast<std::size_t>(slot);
        const std::vector<Embedding> remembered = slot_index < known ? memory[slot_index] : std::vector<Embedding>{};
        auto parts = split_two_voices(windows, window_index, remembered, split_ratio_, min_speaker_windows_);
        if (!parts) {
            continue;
        }
        for (std::size_t m = 0; m < members.size(); ++m) {
            if (parts->moved[m]) {
                labels[members[m]] = new_slot;
            }
        }
        // Growing the memory can leave empty entries for slots opened in this block: with 1 known
        // slot and labels 0 to 2, splitting slot 0 opens slot 3, and entries 1 and 2 stay empty.
        if (!remembered.empty()) {
            memory[slot_index] = std::move(parts->kept);
            memory.resize(static_cast<std::size_t>(new_slot) + 1);
            memory[static_cast<std::size_t>(new_slot)] = std::move(parts->gone);
        }
        split = true;
    }
    if (!split) {
        return std::nullopt;
    }
    // Runs before renumbering, while labels and memory still share the provisional numbers. One
    // new slot left too short undoes all splits of the block.
    auto smoothed = smooth(items, memory, labels, {});
    auto numbering = number_split_slots(smoothed, known, memory.size(), min_speaker_windows_);
    if (!numbering) {
        return std::nullopt;
    }
    for (int& label : smoothed) {
        if (label >= static_cast<int>(known)) {
            label = numbering->renumbered[static_cast<std::size_t>(label)];
        }
    }
    return SplitOutcome{std::move(smoothed), std::move(memory), std::move(numbering->renumbered),
                        numbering->slot_count};
}

std::vector<int> nearest_item_labels(std::span<const std::size_t> item_window, std::span<const int> item_labels,
                                     std::size_t window_count) {
    std::vector<int> labels(window_count, -1);
    if (item_window.empty()) {
        return labels;
    }
    std::size_t next = 0;
    for (std::size_t w = 0; w < window_count; ++w) {
        // Moves next to the last item at or before w. With items at windows 2 and 6, windows 0 to
        // 4 take the first label (4 is a tie) and later ones the second.
        while (next + 1 < item_window.size() && item_window[next + 1] <= w) {
            ++next;
        }
        std::size_t nearest = next;
        // The first test also keeps the unsigned w - item_window[next] from wrapping when w lies
        // before the first item.
        if (item_window[next] < w && next + 1 < item_window.size() &&
            item_window[next + 1] - w < w - item_window[next]) {
            nearest = next + 1;
        }
        labels[w] = item_labels[nearest];
    }
    return labels;
}

}  // namespace halvora::vocalith

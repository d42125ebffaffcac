#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "detector_settings.h"
#include "embedding.h"
#include "slot_memory.h"
#include "within_speaker_whitening.h"

namespace halvora::vocalith {

// Gives the embedding windows of one block of audio to speaker slots, keeping the slots of earlier
// blocks in a bounded memory of recent windows per slot. The stages:
//   0. with a whitening_strength, every embedding (of the block and of the memory) is divided by a
//      power of the spread of one speaker's windows in this recording (WithinSpeakerSpread);
//   1. agglomerate: average-linkage clustering of the block's windows together with one cluster
//      per remembered slot (two slots never merge), stopped at cluster_threshold (or higher, with a
//      threshold_spread_factor: see stopping_distance), or, with count_max_slots, at as many
//      clusters as eigengap_cluster_count finds in the block (at least the known slots);
//   2. open_slots: clusters that joined a slot keep it; others of at least min_speaker_seconds of
//      windows open new slots in order of first appearance; the rest join the nearest slot;
//      with a merge_ratio, merge_close_slots then joins new slots that hold the voice of another;
//   3. slot_centroids and viterbi_labels: a Viterbi pass with the distances to the slot centroids
//      as costs and switch_penalty for every change of slot gives the labels; a new slot left with
//      less than min_speaker_seconds of windows is dropped and the pass repeated without it;
//   4. with a split_ratio, split_two_voices on every slot with at least twice min_speaker_seconds
//      of windows in the block, then the Viterbi pass again; splits that leave a new slot with
//      less than min_speaker_seconds of windows are undone;
//   5. the slot memory takes the block's windows.
class SpeakerClustering {
public:
    explicit SpeakerClustering(const DetectorSettings& settings);

    // One label per window (a slot from 0 to speaker_slots - 1); windows without an embedding take
    // the label of the nearest window that has one. All labels are -1 when no window of the block
    // has an embedding.
    std::vector<int> assign(std::span<const std::optional<Embedding>> windows);

private:
    struct SplitOutcome {
        std::vector<int> labels;
        SlotWindows memory;
        std::vector<int> renumbered;
        std::size_t slot_count;
    };

    // Stages 1 to 3.
    std::vector<int> label_items(std::span<const Embedding> items, const SlotWindows& memory, double threshold,
                                 std::size_t target_clusters) const;
    std::vector<int> smooth(std::span<const Embedding> items, const SlotWindows& memory, std::span<const int> labels,
                            std::span<const int> dropped) const;
    // Stage 4; nothing when no slot was split.
    std::optional<SplitOutcome> split_mixed_slots(std::span<const Embedding> items,
                                                  std::span<const std::size_t> item_window, SlotWindows memory,
                                                  std::vector<int> labels) const;

    double threshold_;
    double threshold_spread_factor_;
    std::size_t count_max_slots_;  // 0: the threshold stops the clustering
    std::size_t min_speaker_windows_;
    double switch_penalty_;
    double split_ratio_;         // 0: slots are never split
    double merge_ratio_;         // 0: new slots never merge
    double whitening_strength_;  // 0: the embeddings are clustered as they are
    SlotMemory slot_memory_;
    WithinSpeakerSpread within_spread_;
};

// Spreads the labels of the windows with an embedding (at the ascending window numbers
// item_window) to all window_count windows: each takes the label of the nearest window with an
// embedding, the earlier one on a tie.
std::vector<int> nearest_item_labels(std::span<const std::size_t> item_window, std::span<const int> item_labels,
                                     std::size_t window_count);

}  // namespace halvora::vocalith

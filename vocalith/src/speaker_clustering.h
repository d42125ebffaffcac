#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "detector_settings.h"
#include "frame_layout.h"

namespace halvora::vocalith {

// A speaker embedding: the mean and the spread of cepstral coefficients 1 to 19 over the speech
// frames of a window, each divided by that coefficient's running spread over all speech so far,
// and the median log2 pitch of its voiced frames.
inline constexpr std::size_t embedding_size = 39;
using Embedding = std::array<float, embedding_size>;

// Gives the embedding windows of one block of audio to speaker slots, keeping the slots of earlier
// blocks: a bounded memory of recent windows per slot takes part in the clustering of each block.
//   1. Average-linkage agglomerative clustering of the block's windows together with one cluster per
//      remembered slot (two slots never merge), stopped at cluster_threshold.
//   2. Clusters that joined a slot keep it; other clusters of at least min_speaker_seconds of
//      windows open new slots in order of first appearance (up to speaker_slots); the rest join
//      the nearest cluster that has a slot.
//   3. A Viterbi pass over the windows, with distances to the slot centroids as costs and
//      switch_penalty for every change of slot, gives the labels. A new slot that keeps less
//      than min_speaker_seconds of windows is dropped and the pass repeated without it.
//   4. With a split_ratio, each slot with at least twice min_speaker_seconds of windows in the
//      block is tested for two voices: when its windows spread along some direction split_ratio
//      times more than one speaker's windows do (see widest_spread), they are cut in two along it;
//      the side with most of the slot's remembered windows keeps the slot, the other opens a new
//      one, and the Viterbi pass runs again; splits that leave a new slot with less than
//      min_speaker_seconds of windows are undone.
class SpeakerClustering {
public:
    explicit SpeakerClustering(const DetectorSettings& settings);

    // One label per window (a slot from 0 to speaker_slots - 1); windows without an embedding take
    // the label of the nearest window that has one. All labels are -1 when no window of the block
    // has an embedding.
    std::vector<int> assign(std::span<const std::optional<Embedding>> windows);

private:
    // Steps 1 to 3 over the items and the remembered windows of each slot.
    std::vector<int> label_items(const std::vector<Embedding>& items,
                                 const std::vector<std::vector<Embedding>>& memory) const;
    std::vector<int> cluster(const std::vector<Embedding>& items,
                             const std::vector<std::vector<Embedding>>& memory) const;
    // Viterbi labels over the slots of labels other than the dropped ones.
    std::vector<int> smooth(const std::vector<Embedding>& items, const std::vector<std::vector<Embedding>>& memory,
                            const std::vector<int>& labels, const std::vector<int>& dropped) const;
    // Step 4; updates the slot memories of split slots.
    void split_mixed_slots(const std::vector<Embedding>& items, const std::vector<std::size_t>& item_window,
                           std::vector<std::vector<Embedding>>& memory, std::vector<int>& labels);
    void remember(const Embedding& item, int label);

    double threshold_;
    std::size_t min_speaker_windows_;
    double switch_penalty_;
    std::size_t memory_windows_;
    double split_ratio_;                              // 0: slots are never split
    std::vector<std::deque<Embedding>> slot_memory_;  // one entry per slot opened so far
};

double embedding_distance(const Embedding& a, const Embedding& b);

}  // namespace halvora::vocalith

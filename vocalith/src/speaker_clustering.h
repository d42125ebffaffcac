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
// and the mean log2 pitch of its voiced frames.
inline constexpr std::size_t embedding_size = 39;
using Embedding = std::array<float, embedding_size>;

// Gives the embedding windows of one block of audio to speaker slots, keeping the slots of earlier
// blocks: a bounded memory of recent windows per slot takes part in the clustering of each block.
//   0. The cepstral dimensions may be rescaled towards an equal change within a speaker:
//   each by the square root of the typical change over its own, where a dimension's change is its
//   median difference between embeddings same_speaker_lag_seconds apart (mostly the same speaker)
//   averaged over the blocks so far. Helps with many similar voices, costs some with two or three.
//   1. Average-linkage agglomerative clustering of the block's windows together with one cluster per
//      remembered slot (two slots never merge), stopped at cluster_threshold.
//   2. Clusters that joined a slot keep it; other clusters of at least min_speaker_seconds of
//      windows open new slots in order of first appearance (up to speaker_slots); the rest join
//      the nearest cluster that has a slot.
//   3. A Viterbi pass over the windows, with distances to the slot centroids as costs and
//      switch_penalty for every change of slot, gives the final labels. A new slot that keeps less
//      than min_speaker_seconds of windows is dropped and the pass repeated without it.
class SpeakerClustering {
public:
    explicit SpeakerClustering(const DetectorSettings& settings);

    // One label per window (a slot from 0 to speaker_slots - 1); windows without an embedding take
    // the label of the nearest window that has one. All labels are -1 when no window of the block
    // has an embedding.
    std::vector<int> assign(std::span<const std::optional<Embedding>> windows);

private:
    // Updates the per-dimension scales with the block's windows and returns them.
    Embedding dimension_scales(std::span<const std::optional<Embedding>> windows);
    std::vector<int> cluster(const std::vector<const Embedding*>& items) const;
    // Viterbi labels over the slots of labels other than the dropped ones.
    std::vector<int> smooth(const std::vector<const Embedding*>& items, const std::vector<int>& labels,
                            const std::vector<int>& dropped) const;
    void remember(const std::vector<const Embedding*>& items, const std::vector<int>& labels);

    double threshold_;
    std::size_t min_speaker_windows_;
    double switch_penalty_;
    std::size_t memory_windows_;
    std::size_t lag_windows_;                            // 0: dimensions keep their scale
    std::vector<std::deque<Embedding>> slot_memory_;     // one entry per slot opened so far, as embedded
    std::vector<std::vector<Embedding>> scaled_memory_;  // slot_memory_ rescaled for the current block
    // Sums over blocks of each dimension's median change at lag_windows_, weighted by pairs.
    std::array<double, embedding_size> change_sums_{};
    double change_pairs_ = 0.0;
};

double embedding_distance(const Embedding& a, const Embedding& b);

}  // namespace halvora::vocalith

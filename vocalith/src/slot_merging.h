#pragma once

#include <span>
#include <vector>

#include "embedding.h"

namespace halvora::vocalith {

// Joins new slots (known_slots or above) that hold the same voice as another slot. A slot's
// windows are its remembered ones and the block windows labelled with it; two slots are one voice
// when their centroids lie less than merge_ratio times their pooled spread apart (the root mean
// square distance of their windows to their own centroid), a test that does not depend on how
// widely the embeddings of a recording spread. The closest such pair merges first, into the lower
// slot, until none is left; known slots never merge with each other. Returns the new labels.
std::vector<int> merge_close_slots(std::span<const Embedding> items, const SlotWindows& memory, std::vector<int> labels,
                                   double merge_ratio);

}  // namespace halvora::vocalith

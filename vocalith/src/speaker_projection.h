#pragma once

#include <array>
#include <cstddef>

#include "embedding.h"

namespace halvora::vocalith {

// The directions along which the embeddings of different speakers lie furthest apart measured
// against the spread within one speaker (linear discriminant analysis of the tuning conversations,
// made by scripts/audio/speaker_projection.py with the default spread and pitch weights). Along
// them a recording's own variation (its words, its room, its level) weighs less than the voice.
inline constexpr std::size_t speaker_projection_rows = 20;
extern const std::array<std::array<float, embedding_size>, speaker_projection_rows> speaker_projection;

// The embedding's coordinates along the directions, followed by zeros.
Embedding project_embedding(const Embedding& embedding);

}  // namespace halvora::vocalith

#pragma once

#include <array>
#include <cstddef>

#include "embedding.h"
#include "window_features.h"

namespace halvora::vocalith {

// The directions along which the window features of different speakers lie furthest apart measured
// against the spread within one speaker, across its turns as well as within them (linear
// discriminant analysis of the tuning conversations, made by scripts/audio/speaker_projection.py
// with the default spread and pitch weights). Along them a recording's own variation (its words,
// its room, its level) weighs less than the voice.
inline constexpr std::size_t speaker_projection_rows = 20;
extern const std::array<std::array<float, window_layout::count>, speaker_projection_rows> speaker_projection;

// The features' coordinates along the directions, followed by zeros.
Embedding project_embedding(const WindowFeatures& features);

// The embedding without the projection: the first embedding_size features.
Embedding unprojected_embedding(const WindowFeatures& features);

}  // namespace halvora::vocalith

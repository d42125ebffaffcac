#pragma once

#include <cstddef>

#include "vocalith_asr_c.h"

namespace halvora::vocalith {

// The shape of the library's output, shared by every part of it.
inline constexpr std::size_t speaker_slots = VOCALITH_DIAR_SPEAKER_SLOTS;
inline constexpr std::size_t sample_rate = VOCALITH_DIAR_SAMPLE_RATE;
inline constexpr std::size_t samples_per_frame = 160;
inline constexpr double frames_per_second = static_cast<double>(sample_rate) / samples_per_frame;
static_assert(frames_per_second == 100.0);

}  // namespace halvora::vocalith

#pragma once

#include <cstdio>
#include <span>
#include <string_view>

#include "diarization/failure.h"
#include "diarization/probability_turns.h"

// The frames the worker writes, each one line with its line feed, formatted in the C locale. The
// writes are not checked here: the caller flushes and looks at the stream's error state.
namespace halvora::diarization::frames {

// The protocol version that every frame carries and every request must name.
inline constexpr long protocol_version = 2;
// The one compute backend the worker offers; requests must name it.
inline constexpr std::string_view backend_name = "vulkan";

void write_ready(std::FILE* output);
void write_health(std::FILE* output);
void write_capability(std::FILE* output, bool available);
void write_progress(std::FILE* output, double fraction);
void write_result(std::FILE* output, std::span<const Turn> turns);
// Allocates nothing, so that it can report a failure to allocate.
void write_error(std::FILE* output, Failure failure);

}  // namespace halvora::diarization::frames

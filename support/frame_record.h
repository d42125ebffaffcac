#pragma once

#include <string_view>

namespace halvora::support {

// Appends one frame a worker exchanged to the frame record, when the environment variable
// HALVORA_FRAME_RECORD_DIR names a directory: one file per process, one line per frame, "<channel> <frame>",
// where channel is "verbator-in", "verbator-out", "voxsplit-in" or "voxsplit-out". The protocol schema
// check validates every recorded frame. Without the variable nothing is written.
void record_frame(std::string_view channel, std::string_view frame);

}  // namespace halvora::support

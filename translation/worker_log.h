#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "translation/translation_backend.h"

namespace halvora {

// What the worker records in its log. The numbers are fixed; each has a level and a text.
enum class WorkerLogEvent : std::int32_t {
    worker_started = 0,
    compute_fallback_started = 1,
    model_loading_cpu = 2,
    model_loading_cuda = 3,
    model_loading_vulkan = 4,
    model_loaded_cpu = 5,
    model_loaded_cuda = 6,
    model_loaded_vulkan = 7,
    worker_ready = 8,
    worker_stopped = 9,
    startup_invalid_configuration = 10,
    backend_initialization_failed = 11,
    backend_gpu_initialization_failed = 12,
    translation_gpu_initialization_failed = 13,
    backend_gpu_out_of_memory = 14,
    translation_gpu_out_of_memory = 15,
    protocol_invalid_frame = 16,
    protocol_frame_too_large = 17,
    protocol_incompatible_version = 18,
    translation_canceled = 19,
    translation_inference_failed = 20,
    translation_internal_failure = 21,
};

// The complete log line for an event at a given time, line feed included, e.g.
// "2025-01-31T23:59:07.045Z ERROR translation failed code=inference_failed reason=unsupported_language\n".
std::string format_log_line(std::chrono::system_clock::time_point when, WorkerLogEvent event,
                            TranslationFailureReason reason);

// Appends one line per event to a file: opened, written and closed for every line, so no lock is
// needed and every line whose write returned is on disk. A line that cannot be written is lost
// silently; an empty path turns logging off.
class WorkerLog {
public:
    explicit WorkerLog(std::string path);

    void write(WorkerLogEvent event, TranslationFailureReason reason) const noexcept;
    void write(WorkerLogEvent event) const noexcept;

private:
    std::string path_;
};

}  // namespace halvora

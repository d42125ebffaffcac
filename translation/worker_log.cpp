/*
 * Turns worker events into single UTC-stamped text lines and appends them to a file. A write
 * formats the whole line first, then opens the file, appends and closes it again, so no descriptor
 * or lock is kept between calls. Logging is best effort: an empty path turns it off, and a file
 * that cannot be opened or an exception while building the line costs only that line.
 */
#include "translation/worker_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <iomanip>
#include <sstream>
#include <string_view>
#include <utility>

#include "translation/write_all.h"

namespace halvora {
namespace {

// Both views point at string literals, which live as long as the program, so the struct can be
// returned and copied freely.
struct EventDescription {
    std::string_view level;
    std::string_view text;
};

// The texts are fixed, so no request text or path gets into a line through them. The switch has no
// default, which lets compilers warn when a new enumerator lacks a case; a value without a case
// reaches the return below it.
EventDescription describe(WorkerLogEvent event) {
    switch (event) {
    case WorkerLogEvent::worker_started: return {"INFO", "worker started"};
    case WorkerLogEvent::compute_fallback_started: return {"INFO", "compute fallback started from=cuda to=cpu"};
    case WorkerLogEvent::model_loading_cpu: return {"INFO", "model loading compute_provider=cpu"};
    case WorkerLogEvent::model_loading_cuda: return {"INFO", "model loading compute_provider=cuda"};
    case WorkerLogEvent::model_loading_vulkan: return {"INFO", "model loading compute_provider=vulkan"};
    case WorkerLogEvent::model_loaded_cpu: return {"INFO", "model loaded compute_provider=cpu"};
    case WorkerLogEvent::model_loaded_cuda: return {"INFO", "model loaded compute_provider=cuda"};
    case WorkerLogEvent::model_loaded_vulkan: return {"INFO", "model loaded compute_provider=vulkan"};
    case WorkerLogEvent::worker_ready: return {"INFO", "worker ready"};
    case WorkerLogEvent::worker_stopped: return {"INFO", "worker stopped"};
    case WorkerLogEvent::startup_invalid_configuration:
        return {"ERROR", "worker startup failed code=invalid_configuration"};
    case WorkerLogEvent::backend_initialization_failed:
        return {"ERROR", "backend initialization failed code=backend_initialization_failed"};
    case WorkerLogEvent::backend_gpu_initialization_failed:
        return {"ERROR", "backend initialization failed code=gpu_initialization_failed"};
    case WorkerLogEvent::translation_gpu_initialization_failed:
        return {"ERROR", "translation failed code=gpu_initialization_failed"};
    case WorkerLogEvent::backend_gpu_out_of_memory:
        return {"ERROR", "backend initialization failed code=gpu_out_of_memory"};
    case WorkerLogEvent::translation_gpu_out_of_memory: return {"ERROR", "translation failed code=gpu_out_of_memory"};
    case WorkerLogEvent::protocol_invalid_frame: return {"ERROR", "protocol failed code=invalid_frame"};
    case WorkerLogEvent::protocol_frame_too_large: return {"ERROR", "protocol failed code=frame_too_large"};
    case WorkerLogEvent::protocol_incompatible_version: return {"ERROR", "protocol failed code=incompatible_version"};
    case WorkerLogEvent::translation_canceled: return {"INFO", "translation canceled"};
    case WorkerLogEvent::translation_inference_failed: return {"ERROR", "translation failed code=inference_failed"};
    case WorkerLogEvent::translation_internal_failure: return {"ERROR", "translation failed code=internal_failure"};
    }
    return {"ERROR", "worker failed code=unknown"};
}

// Gives the word written after "reason=". The empty result for none is not printed, because
// format_log_line leaves the whole field out in that case.
std::string_view reason_word(TranslationFailureReason reason) {
    switch (reason) {
    case TranslationFailureReason::none: return {};
    case TranslationFailureReason::engine_unavailable: return "engine_unavailable";
    case TranslationFailureReason::tokenizer_load_failed: return "tokenizer_load_failed";
    case TranslationFailureReason::unsupported_language: return "unsupported_language";
    case TranslationFailureReason::source_encoding_failed: return "source_encoding_failed";
    case TranslationFailureReason::detokenization_failed: return "detokenization_failed";
    case TranslationFailureReason::target_language_token_missing: return "target_language_token_missing";
    case TranslationFailureReason::empty_translation: return "empty_translation";
    case TranslationFailureReason::batch_size_mismatch: return "batch_size_mismatch";
    case TranslationFailureReason::host_out_of_memory: return "host_out_of_memory";
    case TranslationFailureReason::vocabulary_mismatch: return "vocabulary_mismatch";
    case TranslationFailureReason::gpu_kernel_unavailable: return "gpu_kernel_unavailable";
    case TranslationFailureReason::gpu_library_failure: return "gpu_library_failure";
    case TranslationFailureReason::inference_error: return "inference_error";
    case TranslationFailureReason::fixture_failure: return "fixture_failure";
    }
    return "unknown";
}

void append_to_file(const std::string& path, std::string_view line) {
    // O_APPEND places each write at the current end of the file, so threads that log through their
    // own descriptors do not overwrite each other's lines. Mode 0600 applies only when the file is
    // created, and O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return;
    }
    write_all(descriptor, line);
    ::close(descriptor);
}

}  // namespace

// Builds the complete line, line feed included. An event worker_ready at 1500 ms after the epoch
// gives "1970-01-01T00:00:01.500Z INFO worker ready".
std::string format_log_line(std::chrono::system_clock::time_point when, WorkerLogEvent event,
                            TranslationFailureReason reason) {
    using std::chrono::duration_cast;
    const auto since_epoch = when.time_since_epoch();
    const std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(since_epoch).count());
    // The remainder is the part that whole seconds leave out: 1500 ms gives second 1 and 500 here.
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000;
    // gmtime_r fills this local struct, unlike gmtime with its shared buffer, so request threads
    // can format lines at the same time.
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);

    const EventDescription description = describe(event);
    std::ostringstream line;
    // The width of 3 with fill '0' turns 7 ms into "007"; without it the fraction would read as
    // .7, or 700 ms.
    line << std::put_time(&utc, "%Y-%m-%dT%H:%M:%S") << '.' << std::setfill('0') << std::setw(3) << milliseconds << "Z "
         << description.level << ' ' << description.text;
    if (reason != TranslationFailureReason::none) {
        line << " reason=" << reason_word(reason);
    }
    line << '\n';
    return std::move(line).str();
}

WorkerLog::WorkerLog(std::string path) : path_(std::move(path)) {}

// Being noexcept, it can be called from catch blocks and request threads without adding a new
// failure. It only reads path_, so concurrent calls share no changing member.
void WorkerLog::write(WorkerLogEvent event, TranslationFailureReason reason) const noexcept {
    if (path_.empty()) {
        return;
    }
    try {
        // The time is taken at the call, before the file is opened, so lines from different
        // threads may land slightly out of time order.
        append_to_file(path_, format_log_line(std::chrono::system_clock::now(), event, reason));
    } catch (...) {
        // Building the line can only fail for lack of memory; the line is lost like any unwritable line.
    }
}

// For events without a failure reason; passing none keeps the " reason=" field out of the line.
void WorkerLog::write(WorkerLogEvent event) const noexcept {
    write(event, TranslationFailureReason::none);
}

}  // namespace halvora

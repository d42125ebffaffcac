#pragma once

#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>

#include "translation/translation_backend.h"
#include "translation/worker_log.h"

namespace halvora {

// The longest input line, in bytes and without its line feed, that the worker accepts.
inline constexpr std::size_t max_frame_size = 16777216;

// The descriptors the worker talks through: frames in, frames out, diagnostics.
struct WorkerStreams {
    int input = STDIN_FILENO;
    int output = STDOUT_FILENO;
    int error = STDERR_FILENO;
};

// Runs the frame protocol on standard input and output until a shutdown frame, end of input, an
// over-long line or a refused frame, and returns the exit code (0, or 2 after a protocol failure).
// Returns only after every request thread it started has ended. log must not be null.
int run_worker(std::unique_ptr<TranslationBackend> backend, int protocol_version, std::string compute_provider,
               std::shared_ptr<WorkerLog> log);

// The same on other descriptors.
int run_worker(std::unique_ptr<TranslationBackend> backend, int protocol_version, std::string compute_provider,
               std::shared_ptr<WorkerLog> log, WorkerStreams streams);

}  // namespace halvora

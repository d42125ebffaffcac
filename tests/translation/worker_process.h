#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipe_lines.h"
#include "temporary_directory.h"

namespace halvora::testing {

// The verbator executable running as a child process with its three standard streams on pipes.
class WorkerProcess {
public:
    explicit WorkerProcess(const std::vector<std::string>& arguments);
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    // Closes every pipe and waits for the worker, which ends at end of input.
    ~WorkerProcess();

    // Sends one frame followed by a line feed. False when the worker no longer reads.
    bool send(std::string_view frame);
    bool send_raw(std::string_view bytes);
    void close_input();
    // Closes the reading end of the worker's standard output.
    void close_output();

    // The next frame the worker wrote; nullopt once its standard output has ended.
    std::optional<std::string> read_frame();
    // The next frame, which must exist.
    std::string frame();
    // Every frame up to the end of the worker's standard output.
    std::vector<std::string> remaining_frames();

    // Waits for the worker to end: its exit code, or 128 plus the signal that ended it.
    int wait();
    // The worker's peak resident memory in KiB, known once wait() has returned.
    long peak_memory_kib() const { return peak_memory; }
    // Everything the worker wrote to standard error (reads until the stream ends).
    std::string error_output();

private:
    pid_t pid = -1;
    std::optional<int> status;
    long peak_memory = 0;
    Descriptor input;
    Descriptor output;
    Descriptor error;
    LineSource output_lines;
    LineSource error_lines;
};

// The lines of a worker log with their timestamps taken off ("INFO worker started"); checks that each
// line starts with a well-formed timestamp.
std::vector<std::string> log_events(const std::filesystem::path& log_file);

}  // namespace halvora::testing

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipe_lines.h"
#include "temporary_directory.h"

namespace halvora::support {

// The verbator executable running as a child process with its three standard streams on pipes.
class WorkerProcess {
public:
    explicit WorkerProcess(const std::vector<std::string>& arguments);
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    // Closes every pipe and waits for the worker, which ends at end of input.
    ~WorkerProcess();

    // Sends one frame followed by a line feed, and enters it in the frame record. False when the worker
    // no longer reads.
    bool send(std::string_view frame);
    // Sends bytes as they are, without entering them in the frame record: for lines the worker refuses.
    bool send_raw(std::string_view bytes);
    void close_input();
    // Closes the reading end of the worker's standard output.
    void close_output();

    // The next frame the worker wrote, entered in the frame record; nullopt once its standard output has ended.
    std::optional<std::string> read_frame();
    // The next frame, which must exist.
    std::string frame();
    // Every frame up to the end of the worker's standard output.
    std::vector<std::string> remaining_frames();

    // Waits for the worker to end: its exit code, or 128 plus the signal that ended it.
    int wait();
    // The worker's peak resident memory in KiB, known once wait() has returned.
    long peak_memory_kib() const { return peak_memory_; }
    // Everything the worker wrote to standard error (reads until the stream ends).
    std::string error_output();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    long peak_memory_ = 0;
    Descriptor input_;
    Descriptor output_;
    Descriptor error_;
    LineSource output_lines_;
    LineSource error_lines_;
};

// The lines of a worker log with their timestamps taken off ("INFO worker started"); checks that each
// line starts with a well-formed timestamp.
std::vector<std::string> log_events(const std::filesystem::path& log_file);

}  // namespace halvora::support

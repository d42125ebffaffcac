#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvora::diarization_test {

// Where the child's descriptor 1 goes: a pipe that the host reads, /dev/full, nowhere (closed), or a
// pipe whose reading end the host has already closed.
enum class ChildOutput { pipe, full_device, closed, unread_pipe };

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_status = -1;  // the exit code, or -1 when the child did not exit normally
};

// Runs the program without arguments, writes input to its standard input and closes it, and
// collects everything that it writes to standard output and standard error until it exits. The child
// starts with SIGPIPE at its default action, as a host starts it, although this process ignores it.
// extra_environment entries ("NAME=value") are added to the inherited environment.
ProcessResult run_process(const std::filesystem::path& program, std::string_view input,
                          const std::vector<std::string>& extra_environment = {},
                          ChildOutput output = ChildOutput::pipe);

// The lines of a text, without their line feeds; a last line without one is kept as it is.
std::vector<std::string> lines_of(std::string_view text);

}  // namespace halvora::diarization_test

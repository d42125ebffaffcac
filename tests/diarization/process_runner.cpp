/*
 * Runs a program once, feeds it the input and returns its two output streams and exit status. One
 * poll loop serves all the pipes together, so the child cannot get stuck on a full output pipe
 * while its input is still being written. After the loop the child is reaped, and the exchange is
 * split by lines_of() and entered in the frame record.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "frame_record.h"
#include "pipe_lines.h"

extern char** environ;

namespace halvora::diarization_test {
namespace {

using support::make_pipe;
using support::Pipe;

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Restores the default action of SIGPIPE in the child.
class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// Reads what is available; false at end of file.
bool drain(int fd, std::string& into) {
    std::array<char, 65536> buffer{};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
        // An interrupted read or one without data is not the end of the stream, so the caller
        // keeps polling.
        return errno == EINTR || errno == EAGAIN;
    }
    into.append(buffer.data(), static_cast<std::size_t>(got));
    return got > 0;
}

// Enters the exchange in the frame record: every line the worker wrote, and the request line when the
// worker took it for a request (it did not answer "invalid_request").
void record_exchange(std::string_view input, const std::string& output) {
    const std::vector<std::string> frames = lines_of(output);
    const bool refused = std::any_of(frames.begin(), frames.end(), [](const std::string& frame) {
        return frame.find(R"("code":"invalid_request")") != std::string::npos;
    });
    // Recorded frames are validated against the protocol schema, so a request the worker refused
    // as malformed must stay out.
    if (!refused) {
        // Only the first line is the request. Without a line feed, find gives npos and substr
        // takes the whole input.
        support::record_frame("voxsplit-in", input.substr(0, input.find('\n')));
    }
    for (const std::string& frame : frames) {
        support::record_frame("voxsplit-out", frame);
    }
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program, std::string_view input,
                          const std::vector<std::string>& extra_environment, ChildOutput output) {
    // A child that stops reading early must not kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    const SpawnAttributes attributes;

    Pipe in = make_pipe();
    Pipe out = make_pipe();
    Pipe err = make_pipe();

    SpawnActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), 0);
    switch (output) {
    case ChildOutput::pipe: ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1); break;
    // Every write to /dev/full fails with ENOSPC, which lets a test see how the child handles
    // failing output.
    case ChildOutput::full_device:
        ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/full", O_WRONLY, 0);
        break;
    case ChildOutput::closed: ::posix_spawn_file_actions_addclose(actions.get(), 1); break;
    case ChildOutput::unread_pipe:
        ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1);
        // This is the only reading end, and it closes before the child starts, so the child's very
        // first write already finds no reader.
        out.read.close();
        break;
    }
    ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), 2);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> envp;
    // envp points into the strings of environment, so the list must be complete before the
    // pointers are taken.
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program_name = program.string();
    std::array<char*, 2> argv{program_name.data(), nullptr};

    pid_t pid = 0;
    if (::posix_spawn(&pid, program_name.c_str(), actions.get(), attributes.get(), argv.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start " + program_name);
    }
    // The parent gives up the child's ends. If it kept out.write or err.write open, the reads
    // below would not reach end of file and the loop would not end.
    in.read.close();
    out.write.close();
    err.write.close();
    ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);

    ProcessResult result;
    std::size_t written = 0;
    // With nothing to send, the child gets its end of input at once; otherwise the loop closes the
    // pipe after the last byte.
    if (input.empty()) {
        in.write.close();
    }
    bool out_open = output != ChildOutput::unread_pipe;
    bool err_open = true;
    // The loop ends with the output streams and not with the input, since a child may finish
    // without reading everything.
    while (out_open || err_open) {
        // poll skips entries with a negative descriptor and reports no events for them, so a
        // finished stream keeps its place in the array. A closed in.write gives -1 by itself.
        std::array<pollfd, 3> watched{{{out_open ? out.read.get() : -1, POLLIN, 0},
                                       {err_open ? err.read.get() : -1, POLLIN, 0},
                                       {in.write.get(), POLLOUT, 0}}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        if (watched[2].revents != 0) {
            // The pipe is non-blocking, so write takes what fits and written marks where the next
            // round goes on.
            const ssize_t sent = ::write(in.write.get(), input.data() + written, input.size() - written);
            if (sent > 0) {
                written += static_cast<std::size_t>(sent);
            }
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                in.write.close();  // done, or the child stopped reading
            }
        }
        // Any event leads to a read, not just POLLIN: when the child closes its end, poll may
        // report only POLLHUP, and the read then finds the end of file.
        if (watched[0].revents != 0) {
            out_open = drain(out.read.get(), result.out);
        }
        if (watched[1].revents != 0) {
            err_open = drain(err.read.get(), result.err);
        }
    }
    // A child that closed both outputs may still be reading. Closing the input here gives it the
    // end of input before the wait; a second close does nothing.
    in.write.close();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    // A child ended by a signal gives -1, which no exit code can equal.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    record_exchange(input, result.out);
    return result;
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        // A final line feed starts no further line: "a\nb\n" gives "a" and "b", while "a\n\nb"
        // keeps the empty line in the middle.
        const auto newline = text.find('\n');
        lines.emplace_back(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    }
    return lines;
}

}  // namespace halvora::diarization_test

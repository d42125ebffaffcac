/*
 * Starts the worker with its standard streams joined to three pipes and exchanges frames with it,
 * one per line. Frames leave through send() and come back through read_frame(), on which frame()
 * and remaining_frames() build. status_ stays empty until wait() has reaped the child; wait() and
 * the destructor both check it, since a child can be reaped only once. log_events() needs no
 * process and works on a log file alone.
 */
#include "worker_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "frame_record.h"

extern char** environ;

namespace halvora::support {
namespace {

LineSource make_source(const Descriptor& descriptor) {
    return LineSource(descriptor.get());
}

struct SpawnActions {
    posix_spawn_file_actions_t actions{};
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// The worker starts with SIGPIPE at its default action, as a host would start it, although this test
// process ignores the signal.
struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    SpawnAttributes() {
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        // An ignored signal stays ignored across exec, so SIGPIPE has to be reset explicitly;
        // without this flag the signal set above would have no effect.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace

// The line sources need descriptor numbers that exist only once the pipes do, so they start with
// -1 and are replaced at the end of the constructor.
WorkerProcess::WorkerProcess(const std::vector<std::string>& arguments) : output_lines_(-1), error_lines_(-1) {
    // Writing to a worker that has already ended must fail with EPIPE, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    Pipe in = make_pipe();
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    SpawnActions spawn;
    // The copies made by dup2 stay open across exec, while the pipe ends themselves are
    // close-on-exec and vanish in the worker.
    posix_spawn_file_actions_adddup2(&spawn.actions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, err.write.get(), STDERR_FILENO);

    std::vector<std::string> storage{VERBATOR_PATH};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        // argv points into the strings of storage, so storage must be complete before this loop
        // and must not change until the spawn.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const SpawnAttributes attributes;
    const int failure = posix_spawn(&pid_, VERBATOR_PATH, &spawn.actions, &attributes.attributes, argv.data(), environ);
    if (failure != 0) {
        throw std::runtime_error("cannot start " VERBATOR_PATH);
    }
    // The worker's own ends stay in the local pipes and close when the constructor returns. If the
    // parent kept them, it would hold the output streams open itself and would not see them end.
    input_ = std::move(in.write);
    output_ = std::move(out.read);
    error_ = std::move(err.read);
    output_lines_ = make_source(output_);
    error_lines_ = make_source(error_);
}

WorkerProcess::~WorkerProcess() {
    // All pipes close before the wait: end of input tells the worker to finish, and without
    // readers it cannot hang on a full output pipe.
    close_output();
    close_input();
    error_.close();
    if (!status_) {
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {}
    }
}

bool WorkerProcess::send(std::string_view frame) {
    record_frame("verbator-in", frame);
    std::string line(frame);
    line += '\n';
    return send_raw(line);
}

bool WorkerProcess::send_raw(std::string_view bytes) {
    return write_bytes(input_.get(), bytes);
}

void WorkerProcess::close_input() {
    input_.close();
}

void WorkerProcess::close_output() {
    output_.close();
}

std::optional<std::string> WorkerProcess::read_frame() {
    std::optional<std::string> frame = output_lines_.next();
    if (frame) {
        record_frame("verbator-out", *frame);
    }
    return frame;
}

std::string WorkerProcess::frame() {
    std::optional<std::string> line = read_frame();
    if (!line) {
        throw std::runtime_error("the worker's output ended where a frame was expected");
    }
    return *line;
}

std::vector<std::string> WorkerProcess::remaining_frames() {
    std::vector<std::string> frames;
    while (std::optional<std::string> line = read_frame()) {
        frames.push_back(std::move(*line));
    }
    return frames;
}

int WorkerProcess::wait() {
    if (!status_) {
        int raw = 0;
        rusage usage{};
        // wait4 also hands over the resource usage of this one child, from which the peak memory
        // is taken.
        while (::wait4(pid_, &raw, 0, &usage) < 0) {
            if (errno != EINTR) {
                throw std::runtime_error("wait4 failed");
            }
        }
        peak_memory_ = usage.ru_maxrss;
        // An exit with code 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    return *status_;
}

std::string WorkerProcess::error_output() {
    // The text is handed over and not kept, so a second call returns an empty string.
    return error_lines_.rest();
}

namespace {

// "2025-01-31T23:59:07.045Z ": '9' stands for any decimal digit.
constexpr std::string_view timestamp_pattern = "9999-99-99T99:99:99.999Z ";

bool starts_with_timestamp(std::string_view line) {
    if (line.size() < timestamp_pattern.size()) {
        return false;
    }
    for (std::size_t index = 0; index < timestamp_pattern.size(); ++index) {
        const char expected = timestamp_pattern[index];
        const char actual = line[index];
        // A '9' accepts any digit and every other character, the closing space included, must
        // match exactly. Only the shape is checked, so a month of 99 would pass.
        if (expected == '9' ? (actual < '0' || actual > '9') : actual != expected) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> log_events(const std::filesystem::path& log_file) {
    std::ifstream file(log_file);
    std::vector<std::string> events;
    std::string line;
    while (std::getline(file, line)) {
        // An empty line is shorter than the pattern and therefore throws as well.
        if (!starts_with_timestamp(line)) {
            throw std::runtime_error("log line without timestamp: " + line);
        }
        events.push_back(line.substr(timestamp_pattern.size()));
    }
    return events;
}

}  // namespace halvora::support

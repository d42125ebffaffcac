// voxsplit: the diarization worker. Announces itself, answers one request line from standard input
// with one final frame (progress frames before a result) and exits.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <utility>

#include "diarization/request_handling.h"

namespace halvora::diarization {
namespace {

// Moves the protocol onto a private stream on a duplicate of descriptor 1 and sends the process's
// own standard output and standard error to /dev/null, so that nothing else can write frames.
OutputStream isolate_output() {
    const int descriptor = ::dup(STDOUT_FILENO);
    if (descriptor < 0) {
        return nullptr;
    }
    OutputStream output{::fdopen(descriptor, "w")};
    if (!output) {
        ::close(descriptor);
        return nullptr;
    }
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) {
        return nullptr;
    }
    return output;
}

int run() {
    // A host that closes its end of the output pipe makes the writes fail, which ends the process
    // with status 1, instead of a SIGPIPE that would kill it.
    std::signal(SIGPIPE, SIG_IGN);
    OutputStream output = isolate_output();
    if (!output) {
        return 1;
    }
    return serve_request(STDIN_FILENO, std::move(output));
}

}  // namespace
}  // namespace halvora::diarization

int main() {
    return halvora::diarization::run();
}

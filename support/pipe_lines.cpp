/*
 * Owns pipe ends and splits the byte stream of a descriptor into lines. LineSource keeps bytes
 * that were read but not yet returned in buffer_; next() and rest() both refill it through fill(),
 * so rest() starts with whatever next() left over. LineSource only borrows its descriptor, whose
 * owner must keep it open while lines are read.
 */
#include "pipe_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace halvora::support {

// The source is left at -1, so its destructor does not close the same descriptor again.
Descriptor::Descriptor(Descriptor&& other) noexcept : value_(std::exchange(other.value_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        close();
        value_ = std::exchange(other.value_, -1);
    }
    return *this;
}

Descriptor::~Descriptor() {
    close();
}

void Descriptor::close() {
    if (value_ >= 0) {
        ::close(value_);
        value_ = -1;
    }
}

Pipe make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

bool write_bytes(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written > 0) {
            // A pipe may take only part of the bytes; the next round sends the rest.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (!(written < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

LineSource::LineSource(int descriptor, std::chrono::seconds watchdog) : descriptor_(descriptor), watchdog_(watchdog) {}

std::optional<std::string> LineSource::next() {
    for (;;) {
        const std::size_t line_feed = buffer_.find('\n');
        if (line_feed != std::string::npos) {
            std::string line = buffer_.substr(0, line_feed);
            buffer_.erase(0, line_feed + 1);
            return line;
        }
        if (!fill()) {
            // Input that ends without a line feed still yields its last piece: "a\nb" gives "a",
            // then "b", then nullopt.
            if (buffer_.empty()) {
                return std::nullopt;
            }
            return std::exchange(buffer_, {});
        }
    }
}

std::string LineSource::rest() {
    while (fill()) {}
    return std::exchange(buffer_, {});
}

bool LineSource::fill() {
    if (ended_) {
        return false;
    }
    pollfd request{descriptor_, POLLIN, 0};
    int ready = 0;
    do {
        // The time starts anew with each poll, so it limits the silence before the next bytes.
        ready = ::poll(&request, 1, static_cast<int>(std::chrono::milliseconds(watchdog_).count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        throw std::runtime_error("no output from the worker within the watchdog time");
    }
    char chunk[65536];
    ssize_t count = 0;
    do {
        count = ::read(descriptor_, chunk, sizeof chunk);
    } while (count < 0 && errno == EINTR);
    // End of file and a read error both end the input for good.
    if (count <= 0) {
        ended_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(count));
    return true;
}

}  // namespace halvora::support

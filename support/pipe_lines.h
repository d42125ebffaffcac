#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace halvora::support {

// An owned pipe end: closed on destruction.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : value_(descriptor) {}
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return value_; }
    void close();

private:
    int value_ = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

// A pipe whose ends are closed in child processes.
Pipe make_pipe();

// Writes all bytes; false when the reader has gone.
bool write_bytes(int descriptor, std::string_view bytes);

// Reads line-feed-terminated lines from a descriptor. A line that does not arrive within the watchdog
// time throws, so that a hanging worker fails its test instead of blocking the test run.
class LineSource {
public:
    explicit LineSource(int descriptor, std::chrono::seconds watchdog = std::chrono::seconds{60});

    // The next line without its line feed; nullopt at end of input.
    std::optional<std::string> next();
    // Everything up to end of input.
    std::string rest();

private:
    bool fill();

    int descriptor_;
    std::chrono::seconds watchdog_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace halvora::support

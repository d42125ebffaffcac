#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvora::fuzzing {

// An in-memory file that code under test can open by path or use as a descriptor.
class MemoryFile {
public:
    MemoryFile() : fd(::memfd_create("fuzz", 0)) {}
    ~MemoryFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Makes bytes the whole content and moves the offset of the descriptor back to the start.
    bool replace(std::string_view bytes) const {
        if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
            return false;
        }
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t sent =
                ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
            if (sent <= 0) {
                return false;
            }
            written += static_cast<std::size_t>(sent);
        }
        return true;
    }
    bool replace(const std::uint8_t* data, std::size_t size) const {
        return replace(std::string_view(reinterpret_cast<const char*>(data), size));
    }

    // The whole content, whatever the offset of the descriptor.
    std::string content() const {
        std::string bytes;
        char chunk[65536];
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(fd, chunk, sizeof chunk, offset);
            if (got <= 0) {
                return bytes;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
            offset += got;
        }
    }

    int descriptor() const { return fd; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }

private:
    int fd;
};

}  // namespace halvora::fuzzing

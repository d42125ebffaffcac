// Feeds arbitrary bytes to the WAV reader as a file: it must refuse or read, never misbehave.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diarization/processing.h"

namespace {

// An in-memory file that the reader can open by path.
class MemoryFile {
public:
    MemoryFile() : fd(::memfd_create("wave", 0)) {}
    ~MemoryFile() { ::close(fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool replace(const std::uint8_t* data, std::size_t size) const {
        if (fd < 0 || ::ftruncate(fd, 0) != 0) {
            return false;
        }
        std::size_t written = 0;
        while (written < size) {
            const ssize_t sent = ::pwrite(fd, data + written, size - written, static_cast<off_t>(written));
            if (sent <= 0) {
                return false;
            }
            written += static_cast<std::size_t>(sent);
        }
        return true;
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }

private:
    int fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    if (!file.replace(data, size)) {
        return 0;
    }
    try {
        halvora::diarization::WaveReader reader{file.path()};
        std::vector<float> piece(1000);
        std::uint64_t total = 0;
        while (const std::size_t count = reader.read(piece)) {
            total += count;
        }
        if (total != reader.sample_count()) {
            __builtin_trap();
        }
    } catch (halvora::diarization::Failure) {
    }
    return 0;
}

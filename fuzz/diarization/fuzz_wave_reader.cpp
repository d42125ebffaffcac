// Feeds arbitrary bytes to the WAV reader as a file: it must refuse or read, never misbehave.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "diarization/failure.h"
#include "diarization/wave_reader.h"
#include "support/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const halvora::fuzzing::MemoryFile file;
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
    } catch (halvora::diarization::Failure) {}
    return 0;
}

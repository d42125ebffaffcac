#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>

namespace halvora::diarization {

// A RIFF/WAVE file of mono 16 000 Hz 32-bit IEEE-float samples, handed out in pieces.
// Every problem with the file, at construction or while reading, throws Failure::invalid_audio.
class WaveReader {
public:
    static constexpr std::uint64_t max_samples = 230'400'000;

    explicit WaveReader(const std::filesystem::path& path);

    // Copies the next samples into the front of out; returns how many, 0 once all were handed out.
    std::size_t read(std::span<float> out);

    std::uint64_t sample_count() const noexcept { return total_samples_; }

private:
    std::ifstream stream_;
    std::uint64_t total_samples_ = 0;
    std::uint64_t remaining_samples_ = 0;
};

}  // namespace halvora::diarization

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <vector>

namespace halvora::diarization {

// The failures of the diarization worker, thrown by value. The numbers are fixed: each maps to the
// code of the worker's error frame.
enum class Failure : std::uint32_t {
    invalid_request = 0,
    invalid_audio = 1,
    model_load_failed = 2,
    backend_unavailable = 3,
    incompatible_runtime = 4,
    inference_failed = 5,
};

// The error-frame code of a failure; values outside the table give "inference_failed".
std::string_view failure_code(Failure failure) noexcept;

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

// One speaker turn in seconds: [start, end) on one speaker slot.
struct Turn {
    double start = 0.0;
    double end = 0.0;
    std::int32_t speaker = 0;
};

// Turns a stream of per-frame activity probabilities (8 speaker slots per row) into speaker turns
// with a plain threshold of 0.5 per slot. Every frame is consumed exactly once, in order.
class ProbabilityTurns {
public:
    static constexpr int speaker_count = 8;
    static constexpr float activity_threshold = 0.5F;
    static constexpr double frames_per_second = 100.0;

    ProbabilityTurns();

    // probabilities holds the rows of frames [first_frame, end_frame); only the rows from
    // next_frame() on are used. Throws Failure::inference_failed on an inconsistent window or a
    // probability that is not a finite value from 0 to 1.
    void append(std::span<const float> probabilities, long first_frame, long end_frame);

    long next_frame() const noexcept { return consumed_frames_; }

    // Closes the open turns and returns every turn sorted by start, end, then speaker.
    std::vector<Turn> finish();

private:
    long consumed_frames_ = 0;
    std::array<long, speaker_count> open_start_{};
    std::vector<Turn> turns_;
};

}  // namespace halvora::diarization

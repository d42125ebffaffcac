#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "speech_activity.h"

namespace halvora::vocalith {

// One audio stream of a diarizer: cuts the pushed samples into frames of 160 and keeps the
// probability rows (8 slots, activity in slot 0) of the frames that the latest push produced.
class DiarizationStream {
public:
    static constexpr std::size_t speaker_slots = 8;

    explicit DiarizationStream(const DetectorSettings& settings);

    // Both return false once the stream is finished; a trailing part of a frame is dropped.
    bool push(std::span<const float> samples);
    bool finish();

    std::int64_t frame_count() const noexcept { return frames; }
    std::int64_t window_start() const noexcept { return window_first; }
    std::size_t window_values() const noexcept { return window_rows.size(); }
    // Copies the kept rows; false unless out holds exactly window_values() floats.
    bool copy_window(std::span<float> out) const;

private:
    void add_frame(std::span<const float, SpeechActivity::samples_per_frame> samples);

    SpeechActivity activity;
    std::array<float, SpeechActivity::samples_per_frame> partial{};
    std::size_t partial_size = 0;
    std::vector<float> window_rows;
    std::int64_t window_first = 0;
    std::int64_t frames = 0;
    bool finished = false;
};

}  // namespace halvora::vocalith

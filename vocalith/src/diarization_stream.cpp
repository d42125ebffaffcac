#include "diarization_stream.h"

#include <algorithm>

namespace halvora::vocalith {

DiarizationStream::DiarizationStream(const DetectorSettings& settings) : activity(settings) {}

bool DiarizationStream::push(std::span<const float> samples) {
    if (finished) {
        return false;
    }
    window_rows.clear();
    window_first = frames;
    constexpr std::size_t frame_size = SpeechActivity::samples_per_frame;
    if (partial_size > 0) {
        const std::size_t taken = std::min(frame_size - partial_size, samples.size());
        std::copy_n(samples.begin(), taken, partial.begin() + static_cast<std::ptrdiff_t>(partial_size));
        partial_size += taken;
        samples = samples.subspan(taken);
        if (partial_size < frame_size) {
            return true;
        }
        add_frame(partial);
        partial_size = 0;
    }
    window_rows.reserve(window_rows.size() + samples.size() / frame_size * speaker_slots);
    while (samples.size() >= frame_size) {
        add_frame(samples.first<frame_size>());
        samples = samples.subspan(frame_size);
    }
    std::copy(samples.begin(), samples.end(), partial.begin());
    partial_size = samples.size();
    return true;
}

bool DiarizationStream::finish() {
    if (finished) {
        return false;
    }
    finished = true;
    partial_size = 0;
    window_rows.clear();
    window_first = frames;
    return true;
}

bool DiarizationStream::copy_window(std::span<float> out) const {
    if (out.size() != window_rows.size()) {
        return false;
    }
    std::copy(window_rows.begin(), window_rows.end(), out.begin());
    return true;
}

void DiarizationStream::add_frame(std::span<const float, SpeechActivity::samples_per_frame> samples) {
    window_rows.push_back(activity.next_frame(samples));
    window_rows.insert(window_rows.end(), speaker_slots - 1, 0.0F);
    ++frames;
}

}  // namespace halvora::vocalith

// Creates a diarizer through the library's C interface from a settings file holding the input. A
// refused file must give a non-zero status and leave the handle slot alone; an accepted one must give
// a diarizer that streams a short tone into one row of probabilities from 0 to 1 per frame.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "support/memory_file.h"
#include "vocalith_asr_c.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// 0.25 s of a 440 Hz tone after 0.25 s of silence.
std::vector<float> tone() {
    std::vector<float> samples(8000, 0.0F);
    for (std::size_t i = 4000; i < samples.size(); ++i) {
        const double seconds = static_cast<double>(i) / VOCALITH_DIAR_SAMPLE_RATE;
        samples[i] = 0.5F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * seconds));
    }
    return samples;
}

void stream_tone(vocalith_diar* diarizer) {
    static const std::vector<float> samples = tone();
    vocalith_diar_stream* stream = nullptr;
    require(vocalith_diar_stream_open(diarizer, &stream) == 0 && stream != nullptr);
    require(vocalith_diar_stream_push_f32(stream, samples.data(), samples.size(), VOCALITH_DIAR_SAMPLE_RATE) == 0);
    require(vocalith_diar_stream_finish(stream) == 0);
    const std::int64_t count = vocalith_diar_frame_count(stream);
    const std::int64_t start = vocalith_diar_frame_probs_start(stream);
    require(count == static_cast<std::int64_t>(samples.size() / 160) && start >= 0 && start <= count);
    std::vector<float> rows(static_cast<std::size_t>(count - start) * VOCALITH_DIAR_SPEAKER_SLOTS);
    require(vocalith_diar_frame_probs(stream, rows.data(), rows.size()) == 0);
    for (const float value : rows) {
        require(value >= 0.0F && value <= 1.0F);
    }
    vocalith_diar_stream_close(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const halvora::fuzzing::MemoryFile settings;
    if (!settings.replace(data, size)) {
        return 0;
    }
    const std::string path = settings.path();
    vocalith_diar_config config{};
    config.record_size = sizeof config;
    config.model_path = path.c_str();
    const std::uint32_t tuning[] = {340, 40, 0, 40, 264, 300};
    std::copy(std::begin(tuning), std::end(tuning), config.tuning);

    vocalith_diar* untouched = reinterpret_cast<vocalith_diar*>(&config);
    vocalith_diar* diarizer = untouched;
    if (vocalith_diar_create(&config, &diarizer) != 0) {
        require(diarizer == untouched);
        return 0;
    }
    require(diarizer != nullptr && diarizer != untouched);
    require(vocalith_diar_num_speakers(diarizer) == VOCALITH_DIAR_SPEAKER_SLOTS);
    stream_tone(diarizer);
    vocalith_diar_destroy(diarizer);
    return 0;
}

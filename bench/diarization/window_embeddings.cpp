// Prints the speaker embedding of every window of a recording, one line each: the window's centre
// in seconds, then its values. Used by scripts/audio/speaker_projection.py.
//   window_embeddings SETTINGS AUDIO.wav
#include <cstdio>
#include <vector>

#include "diarization/failure.h"
#include "diarization/wave_reader.h"
#include "diarization_stream.h"

int main(int argc, char** argv) {
    using namespace halvora;
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_embeddings SETTINGS AUDIO.wav\n");
        return 2;
    }
    const auto settings = vocalith::load_detector_settings(argv[1]);
    if (!settings) {
        std::fprintf(stderr, "unusable settings: %s\n", argv[1]);
        return 1;
    }
    try {
        diarization::WaveReader audio(argv[2]);
        vocalith::DiarizationStream stream(*settings);
        stream.observe_embeddings([](std::int64_t centre_frame, const vocalith::Embedding& embedding) {
            std::printf("%.2f", static_cast<double>(centre_frame) / vocalith::frames_per_second);
            for (const float value : embedding) {
                std::printf(" %.6g", static_cast<double>(value));
            }
            std::printf("\n");
        });
        std::vector<float> piece(1 << 16);
        while (const std::size_t count = audio.read(piece)) {
            stream.push(std::span<const float>(piece.data(), count));
        }
        stream.finish();
    } catch (const diarization::Failure&) {
        std::fprintf(stderr, "unreadable audio: %s\n", argv[2]);
        return 1;
    }
    return 0;
}

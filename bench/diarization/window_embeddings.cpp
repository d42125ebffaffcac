// Prints the speaker embedding of every window of a recording, one line each: the window's centre
// in seconds, then its values; with --features, the window's features (window_features.h) instead.
// Used by scripts/audio/speaker_projection.py, scripts/audio/window_feature_cache.py and
// scripts/audio/voice_consistency_check.py.
//   window_embeddings [--features] SETTINGS AUDIO.wav
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "diarization/failure.h"
#include "diarization/wave_reader.h"
#include "diarization_stream.h"

namespace {

// Converts the frame index to seconds in floating point, so fractions survive: at 100 frames per
// second, frame 150 prints as 1.50. The space goes before each value, which leaves none at the end
// of the line.
void print_row(std::int64_t centre_frame, std::span<const float> values) {
    std::printf("%.2f", static_cast<double>(centre_frame) / halvora::vocalith::frames_per_second);
    for (const float value : values) {
        std::printf(" %.6g", static_cast<double>(value));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace halvora;
    // The option counts only as the first of three arguments. With two arguments, the first is
    // taken as the settings path whatever it says.
    const bool features = argc == 4 && std::string_view(argv[1]) == "--features";
    if (argc != 3 && !features) {
        std::fprintf(stderr, "usage: window_embeddings [--features] SETTINGS AUDIO.wav\n");
        return 2;
    }
    // Counting from the end serves both forms: the paths are argv[1] and argv[2] without the
    // option, argv[2] and argv[3] with it.
    const char* settings_path = argv[argc - 2];
    const char* audio_path = argv[argc - 1];
    const auto settings = vocalith::load_detector_settings(settings_path);
    if (!settings) {
        std::fprintf(stderr, "unusable settings: %s\n", settings_path);
        return 1;
    }
    try {
        diarization::WaveReader audio(audio_path);
        vocalith::DiarizationStream stream(*settings);
        // Set before the first push, so that windows are printed from the start of the recording.
        // The observer receives both vectors for a window and prints one of them.
        stream.observe_embeddings([features](std::int64_t centre_frame, const vocalith::WindowFeatures& window,
                                             const vocalith::Embedding& embedding) {
            if (features) {
                print_row(centre_frame, window);
            } else {
                print_row(centre_frame, embedding);
            }
        });
        std::vector<float> piece(1 << 16);
        while (const std::size_t count = audio.read(piece)) {
            // Passes on just the count samples of this read; after a short read the rest of piece
            // still holds older samples.
            stream.push(std::span<const float>(piece.data(), count));
        }
        // Comes after the last samples and while the observer is still set, so what the stream
        // reports on finishing is printed too.
        stream.finish();
    } catch (const diarization::Failure&) {
        // Rows printed before the failure stay on standard output, so a caller must check the exit
        // status to tell a partial listing from a full one.
        std::fprintf(stderr, "unreadable audio: %s\n", audio_path);
        return 1;
    }
    return 0;
}

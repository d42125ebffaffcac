// Writes the per-frame features the diarizer's embeddings are made of, for offline study of new
// embeddings: per 10 ms frame, 22 little-endian float32 values: cepstral coefficients 0 to 19, the
// speech activity probability and the log2 pitch (0 when unvoiced or not speech).
//   frame_features SETTINGS AUDIO.wav OUTPUT.f32
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "diarization/failure.h"
#include "diarization/wave_reader.h"
#include "mel_cepstrum.h"
#include "pitch_tracker.h"
#include "speech_activity.h"

// Reads the audio in large pieces, cuts it into consecutive frames and writes one row of values
// for each. The cepstrum takes a frame first, its speech band level then drives the speech
// probability, and that probability decides whether a pitch estimate is stored. The three
// analysers live for the whole run, so each frame must reach them once and in file order. The exit
// status is 2 for a wrong argument count and 1 for unusable settings, output or audio.
int main(int argc, char** argv) {
    using namespace halvora;
    if (argc != 4) {
        std::fprintf(stderr, "usage: frame_features SETTINGS AUDIO.wav OUTPUT.f32\n");
        return 2;
    }
    const auto settings = vocalith::load_detector_settings(argv[1]);
    if (!settings) {
        std::fprintf(stderr, "unusable settings: %s\n", argv[1]);
        return 1;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(argv[3], "wb"), &std::fclose);
    if (!out) {
        std::fprintf(stderr, "cannot write: %s\n", argv[3]);
        return 1;
    }
    try {
        diarization::WaveReader audio(argv[2]);
        vocalith::MelCepstrum cepstrum;
        vocalith::SpeechActivity activity(*settings);
        vocalith::PitchTracker pitch;
        std::vector<float> pending;
        std::vector<float> piece(1 << 16);
        while (const std::size_t count = audio.read(piece)) {
            pending.insert(pending.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
            std::size_t used = 0;
            // With 10 ms frames at 16 000 Hz a frame is 160 samples, so a full piece of 65536
            // gives 409 frames and leaves 96 samples pending for the next read. A last remainder
            // shorter than a frame gets no row.
            for (; used + vocalith::samples_per_frame <= pending.size(); used += vocalith::samples_per_frame) {
                const std::span<const float, vocalith::samples_per_frame> frame(pending.data() + used,
                                                                                vocalith::samples_per_frame);
                std::array<float, vocalith::MelCepstrum::coefficients + 2> row{};
                const auto coefficients = cepstrum.next_frame(frame);
                std::copy(coefficients.begin(), coefficients.end(), row.begin());
                const float speech = activity.next_frame(cepstrum.speech_band_level_db()).speech;
                // The tracker gets every frame, speech or not, so that the signal it has seen has
                // no gaps when an estimate is wanted.
                pitch.push(frame);
                row[vocalith::MelCepstrum::coefficients] = speech;
                row[vocalith::MelCepstrum::coefficients + 1] = speech > 0.5F ? pitch.estimate() : 0.0F;
                std::fwrite(row.data(), sizeof(float), row.size(), out.get());
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
        }
    } catch (const diarization::Failure&) {
        std::fprintf(stderr, "unreadable audio: %s\n", argv[2]);
        return 1;
    }
    return 0;
}

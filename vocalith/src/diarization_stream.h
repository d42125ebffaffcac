#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "detector_settings.h"
#include "frame_layout.h"
#include "mel_cepstrum.h"
#include "pitch_tracker.h"
#include "speaker_clustering.h"
#include "speech_activity.h"
#include "window_features.h"

namespace halvora::vocalith {

// One audio stream of a diarizer. The pushed samples are cut into frames of 160; each frame gets a
// speech probability, cepstral coefficients and a pitch. Frames are gathered into blocks at fixed
// frame indices; a block is clustered once the audio reaches half an embedding window past its
// end (or at the finish), so its rows lag the audio by up to one block. A frame's row holds its
// speech probability in the slot of its speaker and 0 in every other slot. What the stream
// produces depends only on the samples, never on how they were split into pushes.
class DiarizationStream {
public:
    explicit DiarizationStream(const DetectorSettings& settings);

    // Both return false once the stream is finished; a trailing part of a frame is dropped.
    bool push(std::span<const float> samples);
    bool finish();

    std::int64_t frame_count() const noexcept { return emitted_; }
    // The rows kept are those that the latest push (or the finish) produced.
    std::int64_t window_start() const noexcept { return window_first_; }
    // Copies the kept rows; false unless out holds exactly their floats, speaker_slots per row.
    bool copy_window(std::span<float> out) const;

    // Called, as the blocks are clustered, with the centre frame, the features and the embedding of
    // every window that has one, in order; for tools that study the embeddings.
    using EmbeddingObserver =
        std::function<void(std::int64_t centre_frame, const WindowFeatures& features, const Embedding& embedding)>;
    void observe_embeddings(EmbeddingObserver observer) { observer_ = std::move(observer); }

private:
    void add_frame(std::span<const float, samples_per_frame> samples);
    void cluster_block(std::int64_t frames);
    std::optional<WindowFeatures> features(std::int64_t first, std::int64_t end) const;

    SpeechActivity activity_;
    MelCepstrum cepstrum_;
    PitchTracker pitch_;
    SpeakerClustering clustering_;
    std::int64_t step_frames_;
    std::int64_t half_window_frames_;
    std::int64_t block_frames_;
    std::int64_t min_speech_frames_;
    std::size_t bridge_frames_;
    double spread_weight_;
    double pitch_weight_;
    Embedding (*embed_)(const WindowFeatures&);
    EmbeddingObserver observer_;

    std::array<float, samples_per_frame> partial_{};
    std::size_t partial_size_ = 0;
    std::vector<FrameFeatures> buffered_;     // frames from buffer_first_ on
    std::vector<float> buffered_extendable_;  // their SpeechActivity::Frame::extendable
    std::int64_t buffer_first_ = 0;
    // Running mean and sum of squared deviations of the coefficients over speech frames.
    double speech_frames_ = 0.0;
    std::array<double, MelCepstrum::coefficients> coefficient_mean_{};
    std::array<double, MelCepstrum::coefficients> coefficient_deviation_{};
    double voiced_frames_ = 0.0;
    double pitch_mean_ = 0.0;  // running mean of log_pitch over voiced speech frames
    MelCepstrum::Frame previous_cepstrum_{};
    int last_slot_ = 0;

    std::vector<float> window_rows_;
    std::int64_t window_first_ = 0;
    std::int64_t emitted_ = 0;
    bool finished_ = false;
};

}  // namespace halvora::vocalith

/*
 * Turns pushed samples into per-frame speaker rows in two stages. Each full frame is analysed at
 * once, updates the running speech statistics and joins the buffer; when enough frames have
 * gathered, a block is cut into embedding windows, clustered, and its rows appended for
 * copy_window. Positions are absolute frame indices: buffer_first_ is the first buffered frame and
 * emitted_ the first without a row. The next accepted push or finish drops the rows, so they have
 * to be copied before it.
 */
#include "diarization_stream.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "pause_bridging.h"
#include "speaker_network.h"
#include "speaker_projection.h"
#include "speech_extension.h"

namespace halvora::vocalith {
namespace {

constexpr float speech_threshold = 0.5F;
// A coefficient that spreads less than this over all speech is left unscaled.
constexpr double least_coefficient_spread = 1e-6;

// At least 1, so that step_frames_ can serve as a divisor.
std::int64_t to_frames(double seconds) {
    return std::max<std::int64_t>(1, std::llround(seconds * frames_per_second));
}

}  // namespace

// The block is rounded down to whole steps, so that no step straddles two blocks: 10.1 s with
// steps of 0.25 s gives 1010 / 25 = 40 steps, or 1000 frames. The defaults give steps of 25
// frames, a half window of 75 and blocks of 12000.
DiarizationStream::DiarizationStream(const DetectorSettings& settings)
    : activity_(settings),
      clustering_(settings),
      step_frames_(to_frames(settings.embedding_step_seconds)),
      half_window_frames_(to_frames(settings.embedding_seconds) / 2),
      block_frames_(std::max<std::int64_t>(1, to_frames(settings.block_seconds) / step_frames_) * step_frames_),
      min_speech_frames_(to_frames(settings.min_speech_seconds)),
      // The frames a block keeps past its end reach half an embedding window, and so does the bridging.
      bridge_frames_(static_cast<std::size_t>(
          std::min<std::int64_t>(std::llround(settings.bridge_seconds * frames_per_second), half_window_frames_))),
      spread_weight_(settings.spread_weight),
      pitch_weight_(settings.pitch_weight),
      embed_(settings.speaker_projection == 0.0   ? unprojected_embedding
             : settings.speaker_projection == 1.0 ? project_embedding
                                                  : network_embedding) {}

bool DiarizationStream::push(std::span<const float> samples) {
    if (finished_) {
        return false;
    }
    window_rows_.clear();
    window_first_ = emitted_;
    if (partial_size_ > 0) {
        const std::size_t taken = std::min(samples_per_frame - partial_size_, samples.size());
        std::copy_n(samples.begin(), taken, partial_.begin() + static_cast<std::ptrdiff_t>(partial_size_));
        partial_size_ += taken;
        samples = samples.subspan(taken);
        if (partial_size_ < samples_per_frame) {
            return true;
        }
        add_frame(partial_);
        partial_size_ = 0;
    }
    while (samples.size() >= samples_per_frame) {
        add_frame(samples.first<samples_per_frame>());
        samples = samples.subspan(samples_per_frame);
    }
    std::copy(samples.begin(), samples.end(), partial_.begin());
    partial_size_ = samples.size();
    return true;
}

bool DiarizationStream::finish() {
    if (finished_) {
        return false;
    }
    finished_ = true;
    partial_size_ = 0;
    window_rows_.clear();
    window_first_ = emitted_;
    // Up to block_frames_ + half_window_frames_ - 1 frames can be waiting, 12074 with the
    // defaults, and they go as one block.
    const std::int64_t remaining = buffer_first_ + static_cast<std::int64_t>(buffered_.size()) - emitted_;
    if (remaining > 0) {
        cluster_block(remaining);
    }
    buffered_ = {};
    buffered_extendable_ = {};
    return true;
}

bool DiarizationStream::copy_window(std::span<float> out) const {
    if (out.size() != window_rows_.size()) {
        return false;
    }
    std::copy(window_rows_.begin(), window_rows_.end(), out.begin());
    return true;
}

void DiarizationStream::add_frame(std::span<const float, samples_per_frame> samples) {
    const auto cepstrum = cepstrum_.next_frame(samples);
    // The level belongs to the window that next_frame has just taken in, so this has to follow it.
    const auto [speech, extendable] = activity_.next_frame(cepstrum_.speech_band_level_db());
    pitch_.push(samples);
    FrameFeatures frame{cepstrum, {}, speech, speech > speech_threshold ? pitch_.estimate() : 0.0F};
    std::transform(cepstrum.begin(), cepstrum.end(), previous_cepstrum_.begin(), frame.delta.begin(), std::minus<>());
    previous_cepstrum_ = cepstrum;
    buffered_.push_back(frame);
    buffered_extendable_.push_back(extendable);
    if (frame.speech > speech_threshold) {
        speech_frames_ += 1.0;
        for (std::size_t c = 0; c < MelCepstrum::coefficients; ++c) {
            const auto value = static_cast<double>(frame.cepstrum[c]);
            // Welford's update: one factor uses the mean before this value and the other the mean
            // after it, so the order of these lines matters. Values 2 and 4 give the sum 0 + 2 * 1
            // = 2, from which features takes the spread sqrt(2 / 2) = 1.
            const double delta = value - coefficient_mean_[c];
            coefficient_mean_[c] += delta / speech_frames_;
            coefficient_deviation_[c] += delta * (value - coefficient_mean_[c]);
        }
        if (frame.log_pitch > 0.0F) {
            voiced_frames_ += 1.0;
            pitch_mean_ += (static_cast<double>(frame.log_pitch) - pitch_mean_) / voiced_frames_;
        }
    }
    const std::int64_t frames_seen = buffer_first_ + static_cast<std::int64_t>(buffered_.size());
    // Frames arrive one at a time, so equality cannot be stepped over: with the defaults blocks
    // fall due at 12075 frames, 24075 and so on.
    if (frames_seen == emitted_ + block_frames_ + half_window_frames_) {
        cluster_block(block_frames_);
    }
}

std::optional<WindowFeatures> DiarizationStream::features(std::int64_t first, std::int64_t end) const {
    // The window shrinks to what is buffered: with the defaults the first has centre 12 and would
    // start at -63, so it gets frames 0 to 86.
    first = std::max(first, buffer_first_);
    end = std::min(end, buffer_first_ + static_cast<std::int64_t>(buffered_.size()));
    FeatureScales scales{{}, pitch_mean_, spread_weight_, pitch_weight_};
    for (std::size_t c = 0; c < MelCepstrum::coefficients; ++c) {
        const double spread = speech_frames_ > 1.0 ? std::sqrt(coefficient_deviation_[c] / speech_frames_) : 1.0;
        scales.inverse_spread[c] = spread > least_coefficient_spread ? 1.0 / spread : 1.0;
    }
    const std::span<const FrameFeatures> frames(buffered_);
    return window_features(frames.subspan(static_cast<std::size_t>(first - buffer_first_),
                                          static_cast<std::size_t>(std::max<std::int64_t>(0, end - first))),
                           scales, min_speech_frames_);
}

void DiarizationStream::cluster_block(std::int64_t frames) {
    // Rounded up so that a last partial step at the finish gets an entry too: 12074 frames in
    // steps of 25 make 483.
    const std::int64_t windows = (frames + step_frames_ - 1) / step_frames_;
    std::vector<std::optional<Embedding>> embeddings;
    embeddings.reserve(static_cast<std::size_t>(windows));
    for (std::int64_t w = 0; w < windows; ++w) {
        const std::int64_t centre = emitted_ + w * step_frames_ + step_frames_ / 2;
        const auto window = features(centre - half_window_frames_, centre + half_window_frames_);
        if (!window) {
            // The empty entry keeps entry w in line with step w, since the row loop looks labels
            // up by i / step_frames_.
            embeddings.emplace_back();
            continue;
        }
        embeddings.push_back(embed_(*window));
        if (observer_) {
            observer_(centre, *window, *embeddings.back());
        }
    }
    const auto labels = clustering_.assign(embeddings);
    std::vector<float> speech(buffered_.size());
    std::transform(buffered_.begin(), buffered_.end(), speech.begin(), [](const FrameFeatures& f) { return f.speech; });
    // Both calls are given the whole buffer, including the frames past the block's end, while
    // bridged starts at emitted_. The probabilities in buffered_ stay as they were for the next
    // block.
    const auto bridged =
        bridge_pauses(extend_speech(speech, buffered_extendable_), static_cast<std::size_t>(emitted_ - buffer_first_),
                      static_cast<std::size_t>(frames), bridge_frames_);
    window_rows_.reserve(window_rows_.size() + static_cast<std::size_t>(frames) * speaker_slots);
    for (std::int64_t i = 0; i < frames; ++i) {
        const int label = labels[static_cast<std::size_t>(i / step_frames_)];
        // A negative label keeps the slot of the latest labelled step, even one in an earlier
        // block, or slot 0 before there is one.
        if (label >= 0) {
            last_slot_ = label;
        }
        const std::size_t row = window_rows_.size();
        window_rows_.resize(row + speaker_slots, 0.0F);
        window_rows_[row + static_cast<std::size_t>(last_slot_)] = bridged[static_cast<std::size_t>(i)];
    }
    emitted_ += frames;
    // Keep the frames that the next block's first embedding windows reach back to.
    const std::int64_t keep_from = std::max(buffer_first_, emitted_ - half_window_frames_);
    // Both vectors lose the same count, so an index still means the same frame in each;
    // buffer_first_ moves last because the count is taken from its old value. With the defaults
    // the first block leaves frames from 11925 on, and the next window starts at 11937.
    buffered_.erase(buffered_.begin(), buffered_.begin() + (keep_from - buffer_first_));
    buffered_extendable_.erase(buffered_extendable_.begin(),
                               buffered_extendable_.begin() + (keep_from - buffer_first_));
    buffer_first_ = keep_from;
}

}  // namespace halvora::vocalith

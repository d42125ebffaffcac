// The C interface of the library: handles, status values, and a boundary that no exception crosses.
#include "vocalith_asr_c.h"

#include <cstddef>
#include <memory>
#include <new>
#include <optional>

#include "detector_settings.h"
#include "diarization_stream.h"
#include "frame_layout.h"

// Holds just the loaded settings, from which each stream opened on this handle is built.
struct vocalith_diar {
    halvora::vocalith::DetectorSettings settings;
};

struct vocalith_diar_stream {
    halvora::vocalith::DiarizationStream stream;
};

namespace {

// Callers pass the config as a plain record, so its layout is part of the interface. These checks
// stop the build when a field change moves model_path or tuning or alters the size, and create
// compares the caller's record_size with the same number at run time.
constexpr std::uint64_t config_record_size = 56;
static_assert(sizeof(vocalith_diar_config) == config_record_size);
static_assert(offsetof(vocalith_diar_config, model_path) == 8);
static_assert(offsetof(vocalith_diar_config, tuning) == 32);

// Runs a call that yields a status and turns exceptions into statuses. As the function is
// noexcept, an exception that got past the handlers would end the process; the catch-all prevents
// that, and bad_alloc is caught ahead of it to keep its own status.
template <typename Call>
std::int32_t guarded(Call call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return VOCALITH_STATUS_OUT_OF_MEMORY;
    } catch (...) {
        return VOCALITH_STATUS_INTERNAL_ERROR;
    }
}

}  // namespace

extern "C" {

// Backend 0 is the one value accepted.
int32_t vocalith_diar_probe_backend(int32_t backend) {
    return backend == 0 ? VOCALITH_STATUS_OK : VOCALITH_STATUS_INVALID_ARGUMENT;
}

int32_t vocalith_diar_create(const vocalith_diar_config* config, vocalith_diar** diarizer) {
    return guarded([&]() -> std::int32_t {
        // The order matters: the pointers are tested before config is read, and the record size is
        // tested before model_path, so a record of another size is refused without looking at its
        // other fields.
        if (config == nullptr || diarizer == nullptr || config->record_size != config_record_size ||
            config->model_path == nullptr) {
            return VOCALITH_STATUS_INVALID_ARGUMENT;
        }
        const auto settings = halvora::vocalith::load_detector_settings(config->model_path);
        // On this and the other failures *diarizer is left unwritten, so the caller must go by the
        // status and not by the pointer.
        if (!settings) {
            return VOCALITH_STATUS_SETTINGS_UNUSABLE;
        }
        *diarizer = std::make_unique<vocalith_diar>(vocalith_diar{*settings}).release();
        return VOCALITH_STATUS_OK;
    });
}

// The number is a constant of the library; the handle only decides between it and 0 for null.
int32_t vocalith_diar_num_speakers(const vocalith_diar* diarizer) {
    return diarizer == nullptr ? 0 : static_cast<int32_t>(halvora::vocalith::speaker_slots);
}

double vocalith_diar_seconds_per_frame(const vocalith_diar* diarizer) {
    return diarizer == nullptr ? 0.0 : 1.0 / halvora::vocalith::frames_per_second;
}

// The temporary unique_ptr takes ownership and deletes the handle at the end of the statement;
// null does nothing. It matches the release() in create, so a handle may be passed here only once.
void vocalith_diar_destroy(vocalith_diar* diarizer) {
    std::unique_ptr<vocalith_diar>{diarizer};
}

// On success the caller owns the new stream and gives it back through vocalith_diar_stream_close.
int32_t vocalith_diar_stream_open(vocalith_diar* diarizer, vocalith_diar_stream** stream) {
    return guarded([&]() -> std::int32_t {
        if (diarizer == nullptr || stream == nullptr) {
            return VOCALITH_STATUS_INVALID_ARGUMENT;
        }
        *stream = std::make_unique<vocalith_diar_stream>(
                      vocalith_diar_stream{halvora::vocalith::DiarizationStream{diarizer->settings}})
                      .release();
        return VOCALITH_STATUS_OK;
    });
}

int32_t vocalith_diar_stream_push_f32(vocalith_diar_stream* stream, const float* samples, uint64_t sample_count,
                                      int32_t sample_rate) {
    return guarded([&]() -> std::int32_t {
        // A null samples pointer is accepted with a count of 0, which makes an empty push. Audio
        // at another rate is refused, not resampled.
        if (stream == nullptr || (samples == nullptr && sample_count > 0) || sample_rate != VOCALITH_DIAR_SAMPLE_RATE) {
            return VOCALITH_STATUS_INVALID_ARGUMENT;
        }
        const std::span<const float> piece{samples, static_cast<std::size_t>(sample_count)};
        return stream->stream.push(piece) ? VOCALITH_STATUS_OK : VOCALITH_STATUS_STREAM_FINISHED;
    });
}

int32_t vocalith_diar_stream_finish(vocalith_diar_stream* stream) {
    if (stream == nullptr) {
        return VOCALITH_STATUS_INVALID_ARGUMENT;
    }
    return stream->stream.finish() ? VOCALITH_STATUS_OK : VOCALITH_STATUS_STREAM_FINISHED;
}

// Null gives -1, which a caller can tell from a stream that has 0 frames.
int64_t vocalith_diar_frame_count(const vocalith_diar_stream* stream) {
    return stream == nullptr ? -1 : stream->stream.frame_count();
}

int64_t vocalith_diar_frame_probs_start(const vocalith_diar_stream* stream) {
    return stream == nullptr ? -1 : stream->stream.window_start();
}

// A null values pointer passes only with a value_count of 0. A buffer that copy_window turns down
// gives the same status as a null stream.
int32_t vocalith_diar_frame_probs(const vocalith_diar_stream* stream, float* values, uint64_t value_count) {
    if (stream == nullptr || (values == nullptr && value_count > 0)) {
        return VOCALITH_STATUS_INVALID_ARGUMENT;
    }
    const std::span<float> out{values, static_cast<std::size_t>(value_count)};
    return stream->stream.copy_window(out) ? VOCALITH_STATUS_OK : VOCALITH_STATUS_INVALID_ARGUMENT;
}

// Deletes the stream the way vocalith_diar_destroy deletes its handle, undoing the release() in
// open.
void vocalith_diar_stream_close(vocalith_diar_stream* stream) {
    std::unique_ptr<vocalith_diar_stream>{stream};
}

}  // extern "C"

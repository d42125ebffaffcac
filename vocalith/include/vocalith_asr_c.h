/* Vocalith speech inference: streaming speaker diarization, C interface of libvocalith_asr_c.so.1.
 *
 * A diarizer is created from a settings file and a configuration record. Each stream takes mono
 * 16 000 Hz float samples and produces one row of activity probabilities per 10 ms frame (160
 * samples), VOCALITH_DIAR_SPEAKER_SLOTS values per row, slot 0 first, each from 0 to 1. A row holds
 * the frame's speech probability in the slot of the speaker talking and 0 in the others; slots are
 * opened in order of the speakers' first appearance. Speakers are found block by block (120 s by
 * default), so rows trail the pushed audio by up to one block and the rest come with the finish.
 * The rows depend only on the samples, not on how they are split into pushes.
 * Functions returning int32_t give VOCALITH_STATUS_OK (0) on success and another vocalith_status
 * otherwise.
 *
 * Usage:
 *     vocalith_diar_config config = {56, "/path/settings.vocalith"};
 *     vocalith_diar* diarizer = NULL;
 *     vocalith_diar_stream* stream = NULL;
 *     if (vocalith_diar_create(&config, &diarizer) != 0) ...;   // settings missing or malformed
 *     vocalith_diar_stream_open(diarizer, &stream);
 *     for each piece of samples:
 *         vocalith_diar_stream_push_f32(stream, samples, count, 16000);
 *         copy the rows from vocalith_diar_frame_probs_start to vocalith_diar_frame_count
 *     vocalith_diar_stream_finish(stream);  then copy the last rows the same way
 *     vocalith_diar_stream_close(stream);
 *     vocalith_diar_destroy(diarizer); */
#ifndef VOCALITH_ASR_C_H
#define VOCALITH_ASR_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VOCALITH_BUILDING_LIBRARY)
#define VOCALITH_API __attribute__((visibility("default")))
#else
#define VOCALITH_API
#endif

#define VOCALITH_DIAR_SPEAKER_SLOTS 8
#define VOCALITH_DIAR_SAMPLE_RATE 16000

/* The status values that the int32_t results carry. */
enum vocalith_status {
    VOCALITH_STATUS_OK = 0,
    VOCALITH_STATUS_INVALID_ARGUMENT = 1,  /* a null handle or pointer, a wrong record or buffer size, a rate
                                              other than 16 000, an unknown backend */
    VOCALITH_STATUS_SETTINGS_UNUSABLE = 2, /* the model path names no readable, valid settings file */
    VOCALITH_STATUS_STREAM_FINISHED = 3,   /* a push or finish after the finish */
    VOCALITH_STATUS_OUT_OF_MEMORY = 4,
    VOCALITH_STATUS_INTERNAL_ERROR = 5,
};

typedef struct vocalith_diar vocalith_diar;
typedef struct vocalith_diar_stream vocalith_diar_stream;

/* The configuration record, 56 bytes. record_size must be 56; model_path names the settings file.
 * The tuning values are accepted as given; the current activity detector does not read them. */
typedef struct vocalith_diar_config {
    uint64_t record_size;
    const char* model_path;
    uint8_t reserved[16];
    uint32_t tuning[6];
} vocalith_diar_config;

/* 0 when the compute backend can be used. The argument selects the backend; 0 is the default one. */
VOCALITH_API int32_t vocalith_diar_probe_backend(int32_t backend);

/* On success stores a new diarizer in *diarizer; otherwise leaves it untouched. */
VOCALITH_API int32_t vocalith_diar_create(const vocalith_diar_config* config, vocalith_diar** diarizer);
VOCALITH_API int32_t vocalith_diar_num_speakers(const vocalith_diar* diarizer);
VOCALITH_API double vocalith_diar_seconds_per_frame(const vocalith_diar* diarizer);
VOCALITH_API void vocalith_diar_destroy(vocalith_diar* diarizer);

/* A stream must be closed before its diarizer is destroyed. */
VOCALITH_API int32_t vocalith_diar_stream_open(vocalith_diar* diarizer, vocalith_diar_stream** stream);
VOCALITH_API int32_t vocalith_diar_stream_push_f32(vocalith_diar_stream* stream, const float* samples,
                                                   uint64_t sample_count, int32_t sample_rate);
/* Ends the audio: a trailing part of less than one frame is dropped. No push is accepted afterwards. */
VOCALITH_API int32_t vocalith_diar_stream_finish(vocalith_diar_stream* stream);
/* Frames produced so far; never falls. After the finish: samples pushed / 160, rounded down. */
VOCALITH_API int64_t vocalith_diar_frame_count(const vocalith_diar_stream* stream);
/* Oldest frame whose row can still be copied: the rows kept are those produced by the latest push
 * (or by the finish), so the caller must copy them before pushing again. Negative on failure. */
VOCALITH_API int64_t vocalith_diar_frame_probs_start(const vocalith_diar_stream* stream);
/* Copies the rows from frame_probs_start up to frame_count; value_count must equal their number of
 * floats. */
VOCALITH_API int32_t vocalith_diar_frame_probs(const vocalith_diar_stream* stream, float* values, uint64_t value_count);
VOCALITH_API void vocalith_diar_stream_close(vocalith_diar_stream* stream);

#ifdef __cplusplus
}
#endif

#endif

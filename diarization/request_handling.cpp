/*
 * Serves one request over a descriptor and an output stream: it announces readiness, reads and
 * checks one JSON line, then answers with a health, capability, result or error frame. For a
 * diarize request, audio flows in pieces from WaveReader into the library's stream, whose
 * per-frame probabilities pass through collect_frames into ProbabilityTurns. Problems on the way
 * are thrown as Failure values, and serve_request turns them into the error frame. The return
 * value is the exit status, 0 only when the final frame of a successful answer was flushed.
 */
#include "diarization/request_handling.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diarization/failure.h"
#include "diarization/frames.h"
#include "diarization/probability_turns.h"
#include "diarization/wave_reader.h"
#include "json/json.h"
#include "vocalith/src/frame_layout.h"
#include "vocalith_asr_c.h"

namespace halvora::diarization {
namespace {

// Counts the bytes before the newline; a line of exactly this length is still accepted.
constexpr std::size_t longest_request_line = 65'536;
// A whole number of frames: 435,200 samples are 2,720 frames of 160.
constexpr std::size_t samples_per_push = 435'200;
constexpr double seconds_per_frame = 1.0 / vocalith::frames_per_second;
constexpr double frame_length_tolerance = 1e-8;
// One more than the frames of the longest audio that the reader accepts.
constexpr long frame_count_limit = static_cast<long>(WaveReader::max_samples / vocalith::samples_per_frame) + 1;
// 230,400,000 samples at 160 per frame are 1,440,000 frames, plus one. A change to either constant
// stops the build here.
static_assert(frame_count_limit == 1'440'001);

// The tuning values of the diarizer, in the order of the configuration record. They are handed over as
// they stand for every request; what the library does with them is its own affair (ours reads its
// tuning from the settings file instead).
struct DiarizerTuning {
    std::uint32_t chunk_length;
    std::uint32_t right_context;
    std::uint32_t left_context;
    std::uint32_t queue_length;
    std::uint32_t cache_update_period;
    std::uint32_t cache_length;

    // The order must stay that of the configuration record, because create_diarizer copies the
    // values by position.
    std::array<std::uint32_t, 6> record_values() const {
        return {chunk_length, right_context, left_context, queue_length, cache_update_period, cache_length};
    }
};

constexpr DiarizerTuning diarizer_tuning{
    .chunk_length = 340,
    .right_context = 40,
    .left_context = 0,
    .queue_length = 40,
    .cache_update_period = 264,
    .cache_length = 300,
};

// ferror also catches an earlier write that failed, when fflush itself has nothing left to report.
bool flushed(std::FILE* output) {
    return std::fflush(output) == 0 && std::ferror(output) == 0;
}

// Closing the stream flushes the frame.
int fail(OutputStream output, Failure failure) {
    // The stream is owned here and closes on return, so a caller cannot write after the error
    // frame.
    frames::write_error(output.get(), failure);
    return 1;
}

// ---- the request ----------------------------------------------------------------------------

enum class RequestKind { health, probe, diarize };

// The paths stay empty for health and probe requests.
struct Request {
    RequestKind kind = RequestKind::health;
    std::filesystem::path audio_path;
    std::string model_path;
};

// Reads one byte at a time so that nothing after the newline is consumed.
std::string read_request_line(int input_descriptor) {
    std::string line;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(input_descriptor, &byte, 1);
        // A signal interrupted the read before any byte arrived, so it is simply repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Covers end of input as well as read errors: a last line without a newline is refused.
        if (got != 1) {
            throw Failure::invalid_request;
        }
        if (byte == '\n') {
            return line;
        }
        if (line.size() == longest_request_line) {
            throw Failure::invalid_request;
        }
        line.push_back(byte);
    }
}

// The model path reaches the library as a C string, which an embedded null would cut short. The
// root directory check refuses relative paths.
bool usable_path(const std::string& text) {
    return text.find('\0') == std::string::npos && std::filesystem::path{text}.has_root_directory();
}

// Missing keys throw std::out_of_range and wrong types json::Error; the caller treats both as an
// invalid request.
Request parse_request(const std::string& line) {
    const json::Value value = json::parse(line);
    const json::Value::Object& object = value.as_object();
    if (object.at("version").as_integer() != frames::protocol_version ||
        object.at("backend").as_string() != frames::backend_name) {
        throw Failure::invalid_request;
    }
    const std::string& type = object.at("type").as_string();
    // The exact size refuses extra keys: version, backend and type make three, and a diarize
    // request adds audioPath and modelPath for five.
    if (object.size() == 3 && type == "health") {
        return {RequestKind::health, {}, {}};
    }
    if (object.size() == 3 && type == "probe") {
        return {RequestKind::probe, {}, {}};
    }
    if (object.size() == 5 && type == "diarize") {
        const std::string& audio_path = object.at("audioPath").as_string();
        const std::string& model_path = object.at("modelPath").as_string();
        if (!usable_path(audio_path) || !usable_path(model_path)) {
            throw Failure::invalid_request;
        }
        return {RequestKind::diarize, std::filesystem::path{audio_path}, model_path};
    }
    throw Failure::invalid_request;
}

// ---- diarization ----------------------------------------------------------------------------

struct DiarizerDestroyer {
    void operator()(vocalith_diar* diarizer) const { vocalith_diar_destroy(diarizer); }
};
using Diarizer = std::unique_ptr<vocalith_diar, DiarizerDestroyer>;

struct StreamCloser {
    void operator()(vocalith_diar_stream* stream) const { vocalith_diar_stream_close(stream); }
};
using DiarizerStream = std::unique_ptr<vocalith_diar_stream, StreamCloser>;

Diarizer create_diarizer(const std::string& model_path) {
    vocalith_diar_config config{};
    config.record_size = sizeof(vocalith_diar_config);
    // Borrowed from the request, which outlives the diarizer.
    config.model_path = model_path.c_str();
    const std::array<std::uint32_t, 6> tuning = diarizer_tuning.record_values();
    // Guards the copy below against a record whose tuning array differs in size.
    static_assert(sizeof(config.tuning) == sizeof(tuning));
    std::copy(tuning.begin(), tuning.end(), config.tuning);
    vocalith_diar* handle = nullptr;
    if (vocalith_diar_create(&config, &handle) != 0) {
        throw Failure::backend_unavailable;
    }
    Diarizer diarizer{handle};
    if (!diarizer) {
        throw Failure::incompatible_runtime;
    }
    // Rows are split by speaker_slots and times computed from frames_per_second, so a library with
    // other values would give wrong turns. The negated comparison also refuses NaN.
    if (vocalith_diar_num_speakers(diarizer.get()) != static_cast<std::int32_t>(vocalith::speaker_slots) ||
        !(std::fabs(vocalith_diar_seconds_per_frame(diarizer.get()) - seconds_per_frame) <= frame_length_tolerance)) {
        throw Failure::incompatible_runtime;
    }
    return diarizer;
}

DiarizerStream open_stream(vocalith_diar* diarizer) {
    vocalith_diar_stream* handle = nullptr;
    if (vocalith_diar_stream_open(diarizer, &handle) != 0) {
        throw Failure::inference_failed;
    }
    DiarizerStream stream{handle};
    if (!stream) {
        throw Failure::inference_failed;
    }
    return stream;
}

// Hands the frames from turns.next_frame() up to frame_count to the turns.
void collect_frames(vocalith_diar_stream* stream, long frame_count, ProbabilityTurns& turns,
                    std::vector<float>& probabilities) {
    const long window_start = vocalith_diar_frame_probs_start(stream);
    // The window may start before the next frame but not after it, which would lose frames.
    // Checking before the subtraction keeps the buffer size from going negative or growing without
    // limit.
    if (window_start < 0 || frame_count < turns.next_frame() || window_start > turns.next_frame() ||
        frame_count > frame_count_limit) {
        throw Failure::inference_failed;
    }
    // The buffer covers the whole window, consumed rows included: a window from 100 to 150 needs
    // 50 rows. append skips the old ones.
    probabilities.resize(static_cast<std::size_t>(frame_count - window_start) * vocalith::speaker_slots);
    if (vocalith_diar_frame_probs(stream, probabilities.data(), probabilities.size()) != 0) {
        throw Failure::inference_failed;
    }
    turns.append(probabilities, window_start, frame_count);
}

void report_progress(std::FILE* output, long frame_count, long expected_frames) {
    // No progress frame is written at or past the end, as the result follows. This also avoids
    // dividing by zero when the audio is shorter than one frame.
    if (frame_count >= expected_frames) {
        return;
    }
    frames::write_progress(output, static_cast<double>(frame_count) / static_cast<double>(expected_frames));
    // Flushing each frame shows progress at once and ends the work early when the host has stopped
    // reading.
    if (!flushed(output)) {
        throw Failure::inference_failed;
    }
}

// Streams the file through the library. Everything acquired here is released, in reverse order of
// acquisition, before the turns are returned or a failure leaves.
std::vector<Turn> diarize(const Request& request, std::FILE* output) {
    // Opened first, so unusable audio is refused before the model is loaded.
    WaveReader reader{request.audio_path};
    const Diarizer diarizer = create_diarizer(request.model_path);
    const DiarizerStream stream = open_stream(diarizer.get());
    ProbabilityTurns turns;
    std::vector<float> probabilities;
    std::vector<float> samples(samples_per_push, 0.0F);

    // Rounds down: 16,100 samples count as 100 frames, and the last 100 samples are not expected
    // to yield one.
    const auto expected_frames = static_cast<long>(reader.sample_count() / vocalith::samples_per_frame);
    for (;;) {
        const std::size_t count = reader.read(samples);
        if (count == 0) {
            break;
        }
        if (vocalith_diar_stream_push_f32(stream.get(), samples.data(), count,
                                          static_cast<std::int32_t>(vocalith::sample_rate)) != 0) {
            throw Failure::inference_failed;
        }
        const long frame_count = vocalith_diar_frame_count(stream.get());
        // This push completed no new frame, so there is nothing to collect or report.
        if (frame_count == turns.next_frame()) {
            continue;
        }
        collect_frames(stream.get(), frame_count, turns, probabilities);
        report_progress(output, frame_count, expected_frames);
    }
    // Finishing can release frames that the stream held back, hence the second collection below.
    if (vocalith_diar_stream_finish(stream.get()) != 0) {
        throw Failure::inference_failed;
    }
    const long frame_count = vocalith_diar_frame_count(stream.get());
    if (frame_count != turns.next_frame()) {
        collect_frames(stream.get(), frame_count, turns, probabilities);
        report_progress(output, frame_count, expected_frames);
    }
    // The turns must cover the audio exactly; a missing or surplus frame makes the result
    // unusable.
    if (turns.next_frame() != expected_frames) {
        throw Failure::incompatible_runtime;
    }
    return turns.finish();
}

// ---- answers --------------------------------------------------------------------------------

// Writes the final frame; the exit status says whether it reached the host intact.
int answer(const Request& request, std::FILE* output) {
    switch (request.kind) {
    case RequestKind::health: frames::write_health(output); break;
    case RequestKind::probe: frames::write_capability(output, vocalith_diar_probe_backend(0) == 0); break;
    // diarize runs to its end before write_result starts, so a failure yields an error frame and
    // never a broken result frame.
    case RequestKind::diarize: frames::write_result(output, diarize(request, output)); break;
    }
    return flushed(output) ? 0 : 1;
}

}  // namespace

int serve_request(int input_descriptor, OutputStream output) {
    // A failed flush leaves the stream in error, which the final flush check then reports.
    frames::write_ready(output.get());
    // Flushed now because the host may wait for this frame before it sends the request.
    std::fflush(output.get());

    Request request;
    try {
        request = parse_request(read_request_line(input_descriptor));
    } catch (Failure failure) {
        return fail(std::move(output), failure);
    } catch (const std::exception&) {
        // Missing keys and JSON errors arrive here and become invalid_request.
        return fail(std::move(output), Failure::invalid_request);
    } catch (...) {
        return fail(std::move(output), Failure::inference_failed);
    }

    try {
        // Passes only the raw pointer, so the handlers below still own the stream and can write
        // the error frame to it.
        return answer(request, output.get());
    } catch (Failure failure) {
        return fail(std::move(output), failure);
    } catch (...) {
        return fail(std::move(output), Failure::inference_failed);
    }
}

}  // namespace halvora::diarization

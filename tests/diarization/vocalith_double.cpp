// A stand-in for libvocalith_asr_c.so.1 whose behaviour a test scripts through the settings file
// named by the model path, one "<key> <values>" per line:
//   create_status N        status of vocalith_diar_create (a non-zero status creates nothing)
//   null_diarizer 1        vocalith_diar_create succeeds without a handle
//   speakers N             speaker slots reported (8)
//   seconds_per_frame X    frame length reported (0.01)
//   open_status N          status of vocalith_diar_stream_open;  null_stream 1: success without a handle
//   push_fail_at K         the K-th push (from 1) fails;  finish_status N;  probs_status N
//   produce MODE [F]       "each_push" (all due frames after every push), "at_finish" (none before the
//                          finish) or "fraction F" (floor(F x due frames) after every push)
//   final_delta D          after the finish the frame count is the due frames + D
//   first_push_count N     the frame count after the first push, whatever is due
//   start_offset D         window start = the frame count before the latest change + D, at least 0
//   start_value V          window start = V
//   active SLOT FROM TO    probability 0.9 for the slot in frames [FROM, TO); everything else is 0.1
//   value FRAME SLOT X     probability X (for example nan, inf, 1.5) for one slot of one frame
//   chatter 1              every call writes to standard output and standard error
// The environment variable VOCALITH_DOUBLE_PROBE gives the status of vocalith_diar_probe_backend,
// and VOCALITH_DOUBLE_TRACE names a file to which every call appends one line.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vocalith_asr_c.h"

namespace {

struct Active {
    int slot = 0;
    long from = 0;
    long to = 0;
};

struct Value {
    long frame = 0;
    int slot = 0;
    float value = 0.0F;
};

struct Script {
    int create_status = 0;
    bool null_diarizer = false;
    int speakers = 8;
    double seconds_per_frame = 0.01;
    int open_status = 0;
    bool null_stream = false;
    int push_fail_at = 0;
    int finish_status = 0;
    int probs_status = 0;
    std::string produce = "each_push";
    double fraction = 1.0;
    long final_delta = 0;
    long first_push_count = -1;
    long start_offset = 0;
    bool start_fixed = false;
    long start_value = 0;
    std::vector<Active> active;
    std::vector<Value> values;
    bool chatter = false;
};

Script read_script(const char* path) {
    Script script;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "create_status")
            fields >> script.create_status;
        else if (key == "null_diarizer")
            fields >> script.null_diarizer;
        else if (key == "speakers")
            fields >> script.speakers;
        else if (key == "seconds_per_frame")
            fields >> script.seconds_per_frame;
        else if (key == "open_status")
            fields >> script.open_status;
        else if (key == "null_stream")
            fields >> script.null_stream;
        else if (key == "push_fail_at")
            fields >> script.push_fail_at;
        else if (key == "finish_status")
            fields >> script.finish_status;
        else if (key == "probs_status")
            fields >> script.probs_status;
        else if (key == "produce")
            fields >> script.produce >> script.fraction;
        else if (key == "final_delta")
            fields >> script.final_delta;
        else if (key == "first_push_count")
            fields >> script.first_push_count;
        else if (key == "start_offset")
            fields >> script.start_offset;
        else if (key == "start_value") {
            fields >> script.start_value;
            script.start_fixed = true;
        } else if (key == "active") {
            Active active;
            fields >> active.slot >> active.from >> active.to;
            script.active.push_back(active);
        } else if (key == "value") {
            Value value;
            std::string text;
            fields >> value.frame >> value.slot >> text;
            value.value = std::strtof(text.c_str(), nullptr);
            script.values.push_back(value);
        } else if (key == "chatter")
            fields >> script.chatter;
    }
    return script;
}

void trace(const std::string& line) {
    if (const char* path = std::getenv("VOCALITH_DOUBLE_TRACE")) {
        std::ofstream(path, std::ios::app) << line << '\n';
    }
}

void chatter(bool enabled, const char* call) {
    if (enabled) {
        std::printf("stdout chatter from %s\n", call);
        std::fflush(stdout);
        std::fprintf(stderr, "stderr chatter from %s\n", call);
        const std::string raw = std::string("raw descriptor chatter from ") + call + "\n";
        [[maybe_unused]] const auto ignored_out = ::write(1, raw.data(), raw.size());
        [[maybe_unused]] const auto ignored_err = ::write(2, raw.data(), raw.size());
    }
}

float probability(const Script& script, long frame, int slot) {
    for (const Value& value : script.values) {
        if (value.frame == frame && value.slot == slot) {
            return value.value;
        }
    }
    for (const Active& active : script.active) {
        if (active.slot == slot && frame >= active.from && frame < active.to) {
            return 0.9F;
        }
    }
    return 0.1F;
}

}  // namespace

struct vocalith_diar {
    Script script;
};

struct vocalith_diar_stream {
    const Script* script = nullptr;
    std::uint64_t pushed = 0;
    int pushes = 0;
    long count = 0;
    long window_start = 0;

    void set_count(long new_count) {
        if (new_count != count) {
            window_start = script->start_fixed ? script->start_value : std::max(0L, count + script->start_offset);
            count = new_count;
        }
    }
};

extern "C" {

int32_t vocalith_diar_probe_backend(int32_t backend) {
    trace("probe_backend " + std::to_string(backend));
    const char* status = std::getenv("VOCALITH_DOUBLE_PROBE");
    return status == nullptr ? 0 : std::atoi(status);
}

int32_t vocalith_diar_create(const vocalith_diar_config* config, vocalith_diar** diarizer) {
    trace("create " + std::to_string(config->record_size) + " " + config->model_path + " " +
          std::to_string(config->tuning[0]) + " " + std::to_string(config->tuning[1]) + " " +
          std::to_string(config->tuning[2]) + " " + std::to_string(config->tuning[3]) + " " +
          std::to_string(config->tuning[4]) + " " + std::to_string(config->tuning[5]));
    Script script = read_script(config->model_path);
    chatter(script.chatter, "create");
    if (script.create_status != 0) {
        return script.create_status;
    }
    if (!script.null_diarizer) {
        *diarizer = std::make_unique<vocalith_diar>(vocalith_diar{std::move(script)}).release();
    }
    return 0;
}

int32_t vocalith_diar_num_speakers(const vocalith_diar* diarizer) {
    trace("num_speakers");
    return diarizer->script.speakers;
}

double vocalith_diar_seconds_per_frame(const vocalith_diar* diarizer) {
    trace("seconds_per_frame");
    return diarizer->script.seconds_per_frame;
}

void vocalith_diar_destroy(vocalith_diar* diarizer) {
    trace("destroy");
    std::unique_ptr<vocalith_diar>{diarizer};
}

int32_t vocalith_diar_stream_open(vocalith_diar* diarizer, vocalith_diar_stream** stream) {
    trace("stream_open");
    chatter(diarizer->script.chatter, "stream_open");
    if (diarizer->script.open_status != 0) {
        return diarizer->script.open_status;
    }
    if (!diarizer->script.null_stream) {
        *stream = std::make_unique<vocalith_diar_stream>(vocalith_diar_stream{&diarizer->script}).release();
    }
    return 0;
}

int32_t vocalith_diar_stream_push_f32(vocalith_diar_stream* stream, const float*, uint64_t sample_count,
                                      int32_t sample_rate) {
    trace("push " + std::to_string(sample_count) + " " + std::to_string(sample_rate));
    const Script& script = *stream->script;
    chatter(script.chatter, "push");
    if (++stream->pushes == script.push_fail_at) {
        return 1;
    }
    stream->pushed += sample_count;
    const auto due = static_cast<long>(stream->pushed / 160);
    if (stream->pushes == 1 && script.first_push_count >= 0) {
        stream->set_count(script.first_push_count);
    } else if (script.produce == "each_push") {
        stream->set_count(due);
    } else if (script.produce == "fraction") {
        stream->set_count(static_cast<long>(std::floor(static_cast<double>(due) * script.fraction)));
    }
    return 0;
}

int32_t vocalith_diar_stream_finish(vocalith_diar_stream* stream) {
    trace("finish");
    const Script& script = *stream->script;
    chatter(script.chatter, "finish");
    if (script.finish_status != 0) {
        return script.finish_status;
    }
    stream->set_count(static_cast<long>(stream->pushed / 160) + script.final_delta);
    return 0;
}

int64_t vocalith_diar_frame_count(const vocalith_diar_stream* stream) {
    return stream->count;
}

int64_t vocalith_diar_frame_probs_start(const vocalith_diar_stream* stream) {
    return stream->window_start;
}

int32_t vocalith_diar_frame_probs(const vocalith_diar_stream* stream, float* values, uint64_t value_count) {
    trace("frame_probs " + std::to_string(stream->window_start) + " " + std::to_string(stream->count));
    const Script& script = *stream->script;
    if (script.probs_status != 0) {
        return script.probs_status;
    }
    if (value_count != static_cast<std::uint64_t>(stream->count - stream->window_start) * 8) {
        return 2;
    }
    for (long frame = stream->window_start; frame < stream->count; ++frame) {
        for (int slot = 0; slot < 8; ++slot) {
            *values++ = probability(script, frame, slot);
        }
    }
    return 0;
}

void vocalith_diar_stream_close(vocalith_diar_stream* stream) {
    trace("stream_close");
    std::unique_ptr<vocalith_diar_stream>{stream};
}

}  // extern "C"

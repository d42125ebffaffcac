/*
 * Formats each protocol frame directly onto a stdio stream as one line of JSON. open_frame writes
 * the shared start, and the calling writer appends its own members, the closing brace and the line
 * feed. Strings are inserted without JSON escaping, so they must stay plain names like the backend
 * and the failure codes.
 */
#include "diarization/frames.h"

namespace halvora::diarization::frames {
namespace {

// The members every frame begins with; the caller adds the others and closes the frame.
void open_frame(std::FILE* output, const char* type) {
    std::fprintf(output, "{\"type\":\"%s\",\"version\":%ld", type, protocol_version);
}

// The precision of "%.*s" must be an int; it bounds the read, as a string_view need not end in a
// null.
int backend_width() {
    return static_cast<int>(backend_name.size());
}

}  // namespace

void write_ready(std::FILE* output) {
    open_frame(output, "ready");
    std::fputs("}\n", output);
}

void write_health(std::FILE* output) {
    open_frame(output, "health");
    std::fprintf(output, ",\"status\":\"ready\",\"backend\":\"%.*s\"}\n", backend_width(), backend_name.data());
}

void write_capability(std::FILE* output, bool available) {
    open_frame(output, "capability");
    std::fprintf(output, ",\"backend\":\"%.*s\",\"available\":%s}\n", backend_width(), backend_name.data(),
                 available ? "true" : "false");
}

void write_progress(std::FILE* output, double fraction) {
    open_frame(output, "progress");
    std::fprintf(output, ",\"fraction\":%.8f}\n", fraction);
}

void write_result(std::FILE* output, std::span<const Turn> turns) {
    open_frame(output, "result");
    std::fprintf(output, ",\"backend\":\"%.*s\",\"turns\":[", backend_width(), backend_name.data());
    // Empty before the first turn, so no turns give "turns":[] and two turns get one comma.
    const char* separator = "";
    for (const Turn& turn : turns) {
        std::fprintf(output, "%s{\"start\":%.8f,\"end\":%.8f,\"speaker\":%d}", separator, turn.start, turn.end,
                     turn.speaker);
        separator = ",";
    }
    std::fputs("]}\n", output);
}

void write_error(std::FILE* output, Failure failure) {
    const std::string_view code = failure_code(failure);
    open_frame(output, "error");
    std::fprintf(output, ",\"code\":\"%.*s\"}\n", static_cast<int>(code.size()), code.data());
}

}  // namespace halvora::diarization::frames

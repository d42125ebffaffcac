// Runs voxsplit's request handling on one input, with a scripted stand-in of the speech library.
// The input is the request line up to its newline; after it, a 16-bit little-endian length, that
// many bytes of library script (see tests/diarization/vocalith_double.cpp) and the WAV file. In the
// request, "@AUDIO" and "@MODEL" stand for the paths of the WAV file and the script.
// Every input must give the ready frame, any number of progress frames and exactly one final frame,
// each a JSON object on a line of its own, with exit status 0 exactly when the final frame is not an
// error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "diarization/request_handling.h"
#include "support/memory_file.h"

namespace {

using halvora::fuzzing::MemoryFile;

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::vector<std::string> split_lines(std::string_view output) {
    std::vector<std::string> lines;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        require(end != std::string_view::npos);  // every frame ends with its newline
        lines.emplace_back(output.substr(0, end));
        output.remove_prefix(end + 1);
    }
    return lines;
}

// The frames carry decimal fractions, which the workers' own parser does not take.
std::string frame_type(const std::string& line) {
    const nlohmann::json frame = nlohmann::json::parse(line);
    require(frame.is_object() && frame.at("version") == 2);
    if (frame.at("type") == "progress") {
        const double fraction = frame.at("fraction").get<double>();
        require(fraction >= 0.0 && fraction < 1.0);
    }
    return frame.at("type").get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile input;
    static const MemoryFile script;
    static const MemoryFile audio;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::size_t newline = bytes.find('\n');
    std::string request(bytes.substr(0, newline == std::string_view::npos ? bytes.size() : newline + 1));
    std::string_view files = bytes.substr(request.size());
    std::size_t script_size = 0;
    if (files.size() >= 2) {
        script_size =
            std::size_t{static_cast<unsigned char>(files[0])} | std::size_t{static_cast<unsigned char>(files[1])} << 8;
        files.remove_prefix(2);
    }
    script_size = std::min(script_size, files.size());
    std::string script_text(files.substr(0, script_size));
    replace_all(script_text, "chatter", "silence");  // keeps the fuzzer's own output readable
    replace_all(request, "@AUDIO", audio.path());
    replace_all(request, "@MODEL", script.path());
    if (!input.replace(request) || !script.replace(script_text) || !audio.replace(files.substr(script_size))) {
        return 0;
    }

    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* stream = ::open_memstream(&buffer, &length);
    if (stream == nullptr) {
        return 0;
    }
    const int status =
        halvora::diarization::serve_request(input.descriptor(), halvora::diarization::OutputStream{stream});
    const std::string output(buffer, length);
    std::free(buffer);

    const std::vector<std::string> lines = split_lines(output);
    require(lines.size() >= 2);
    require(lines.front() == R"({"type":"ready","version":2})");
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        require(frame_type(lines[i]) == "progress");
    }
    const std::string final_type = frame_type(lines.back());
    require(final_type == "health" || final_type == "capability" || final_type == "result" || final_type == "error");
    require(status == (final_type == "error" ? 1 : 0));
    return 0;
}

#pragma once

#include <cstdio>
#include <memory>

namespace halvora::diarization {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OutputStream = std::unique_ptr<std::FILE, FileCloser>;

// The whole exchange of one worker process: writes the ready frame to output, reads one request line
// from input_descriptor (nothing after its newline), answers it with its final frame (progress frames
// before a result) and returns the exit status: 0 when the final frame was written and flushed, 1
// otherwise. The call takes output and closes it.
int serve_request(int input_descriptor, OutputStream output);

}  // namespace halvora::diarization

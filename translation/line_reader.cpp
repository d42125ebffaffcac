#include "translation/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvora {

LineReader::LineReader(int input_descriptor, std::size_t line_size_limit)
    : descriptor(input_descriptor), max_line_size(line_size_limit) {}

LineReader::Status LineReader::read_line(std::string& line) {
    line.clear();
    bool any_byte = false;
    for (;;) {
        if (buffer_begin == buffer_end && !fill_buffer()) {
            return any_byte ? Status::line : Status::end_of_input;
        }
        any_byte = true;
        const char* begin = buffer.data() + buffer_begin;
        const std::size_t available = buffer_end - buffer_begin;
        const void* line_feed = std::memchr(begin, '\n', available);
        const std::size_t take =
            line_feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - begin) : available;
        if (line.size() + take > max_line_size) {
            return Status::too_long;
        }
        line.append(begin, take);
        buffer_begin += take;
        if (line_feed != nullptr) {
            ++buffer_begin;
            return Status::line;
        }
    }
}

bool LineReader::fill_buffer() {
    if (input_ended) {
        return false;
    }
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count > 0) {
            buffer_begin = 0;
            buffer_end = static_cast<std::size_t>(count);
            return true;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        input_ended = true;
        return false;
    }
}

}  // namespace halvora

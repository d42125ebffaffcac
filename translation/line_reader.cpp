/*
 * Cuts a descriptor's bytes into lines, calling fill_buffer only once the buffer is used up. Bytes
 * between buffer_begin_ and buffer_end_ are unread and carry over to the next call.
 */
#include "translation/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvora {

LineReader::LineReader(int descriptor, std::size_t max_line_size)
    : descriptor_(descriptor), max_line_size_(max_line_size) {}

LineReader::Status LineReader::read_line(std::string& line) {
    line.clear();
    bool any_byte = false;
    for (;;) {
        if (buffer_begin_ == buffer_end_ && !fill_buffer()) {
            return any_byte ? Status::line : Status::end_of_input;
        }
        any_byte = true;
        const char* begin = buffer_.data() + buffer_begin_;
        const std::size_t available = buffer_end_ - buffer_begin_;
        const void* line_feed = std::memchr(begin, '\n', available);
        const std::size_t take =
            line_feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - begin) : available;
        // Checking before the append keeps line within the limit; a line of exactly max_line_size_
        // bytes still passes. On too_long the current bytes stay unread, so another call would
        // resume inside the same line.
        if (line.size() + take > max_line_size_) {
            return Status::too_long;
        }
        line.append(begin, take);
        buffer_begin_ += take;
        if (line_feed != nullptr) {
            ++buffer_begin_;
            return Status::line;
        }
    }
}

bool LineReader::fill_buffer() {
    if (input_ended_) {
        return false;
    }
    for (;;) {
        const ssize_t count = ::read(descriptor_, buffer_.data(), buffer_.size());
        if (count > 0) {
            buffer_begin_ = 0;
            buffer_end_ = static_cast<std::size_t>(count);
            return true;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // End of file and read errors both end here, and the flag prevents any further read.
        input_ended_ = true;
        return false;
    }
}

}  // namespace halvora

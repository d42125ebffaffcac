#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace halvora {

// Reads line-feed-terminated lines from a file descriptor without ever holding more than one line
// of at most max_line_size bytes (plus one read buffer): a line that grows beyond the limit is
// reported as too long as soon as the limit is passed, without waiting for its end.
class LineReader {
public:
    enum class Status { line, end_of_input, too_long };

    LineReader(int descriptor, std::size_t max_line_size);

    // Stores the next line, without its line feed, in line. A last line without a line feed counts as a
    // line; after it, and after a read error, end_of_input follows.
    Status read_line(std::string& line);

private:
    bool fill_buffer();

    int descriptor_;
    std::size_t max_line_size_;
    std::array<char, 65536> buffer_{};
    std::size_t buffer_begin_ = 0;
    std::size_t buffer_end_ = 0;
    bool input_ended_ = false;
};

}  // namespace halvora

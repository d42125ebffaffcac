#pragma once

// Element counts of long arrays, found ahead of their parse (private to json/).
//
// An array that grows by doubling moves its elements about once each, and moving a parsed object reads
// its first member again (to re-point a bucket at the object's new address), long after that member
// left the cache. Counted first, an array is given its final capacity once and nothing moves.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace halvora::json::detail {

class ArrayLengths {
public:
    // Counts are kept for arrays of more than shortest_counted elements.
    ArrayLengths(std::string_view text, std::size_t shortest_counted) noexcept
        : text_(text), shortest_counted_(shortest_counted) {}

    // The element count of the array whose '[' is at open, or 0 when it is not counted: a short array,
    // or text that is not well-formed there. The first call for an array outside the stretch counted
    // so far counts it in one pass together with every array nested in it, so that each byte is read
    // once however deep the arrays nest. Calls must come in the order of the arrays in the text.
    std::size_t length_at(std::size_t open);

private:
    void count_from(std::size_t open);

    std::string_view text_;
    std::size_t shortest_counted_;
    std::vector<std::pair<std::size_t, std::size_t>> lengths_;  // (position of '[', count) by position
    std::size_t next_ = 0;
    std::size_t counted_from_ = 0;
    std::size_t counted_until_ = 0;
};

}  // namespace halvora::json::detail

#include "json/array_lengths.h"

#include <algorithm>
#include <array>

#include "json/byte_scan.h"

namespace halvora::json::detail {

namespace {

// Deeper nesting is refused by the parse anyway; the count stops there.
constexpr std::size_t deepest_counted = 65;
constexpr std::size_t not_an_array = static_cast<std::size_t>(-1);

}  // namespace

std::size_t ArrayLengths::length_at(std::size_t open) {
    if (open < counted_from_ || open >= counted_until_) {
        count_from(open);
    }
    while (next_ < lengths_.size() && lengths_[next_].first < open) {
        ++next_;
    }
    return next_ < lengths_.size() && lengths_[next_].first == open ? lengths_[next_].second : 0;
}

// Only the structure counts here: commas between the elements of each open array, skipping string
// literals. Whether the text is well-formed is for the parse to decide; a count of text that is not is
// merely a capacity that turns out wrong.
void ArrayLengths::count_from(std::size_t open) {
    lengths_.clear();
    next_ = 0;
    counted_from_ = open;
    // Per open container: the position of an array's '[' and the commas seen so far at its level.
    std::array<std::pair<std::size_t, std::size_t>, deepest_counted> nesting;
    std::size_t depth = 0;
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin + open;
    do {
        switch (*p) {
        case '"': p = find_closing_quote(p + 1, end); break;
        case '[':
        case '{':
            if (depth == nesting.size()) {
                p = end - 1;  // stops the count
                break;
            }
            nesting[depth++] = {*p == '[' ? static_cast<std::size_t>(p - begin) : not_an_array, 0};
            break;
        case ',': ++nesting[depth - 1].second; break;
        case ']':
        case '}': {
            const auto [position, commas] = nesting[--depth];
            if (position != not_an_array && commas + 1 > shortest_counted_) {
                lengths_.emplace_back(position, commas + 1);
            }
            break;
        }
        default: break;
        }
        if (p != end) {
            ++p;
        }
    } while (depth != 0 && p != end);
    counted_until_ = static_cast<std::size_t>(p - begin);
    // Arrays close in the reverse order of their opening where they nest; lookups go by opening.
    std::sort(lengths_.begin(), lengths_.end());
}

}  // namespace halvora::json::detail

#include "json/array_lengths.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace halvora::json::detail {
namespace {

// The lengths of the long arrays of a text, asked in the order of their brackets as the parse asks.
std::vector<std::size_t> lengths_in_order(const std::string& text, std::size_t shortest_counted) {
    ArrayLengths lengths(text, shortest_counted);
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') {
            found.push_back(lengths.length_at(i));
        }
    }
    return found;
}

TEST(ArrayLengths, CountsNestedArraysAndSkipsStrings) {
    // The strings hold brackets, commas and escaped quotes and backslashes; a '[' inside a string is
    // asked about too, and is no array.
    const std::string text = R"([[1,2,3],"[,\"]",{"a":[4,5,[6,7,8,9,10],",",{"b":1,"c":2}]},"\\",[],0] [1,2,3,4,5])";
    EXPECT_EQ(lengths_in_order(text, 2), (std::vector<std::size_t>{6, 3, 0, 5, 5, 0, 5}));
    EXPECT_EQ(lengths_in_order(text, 5), (std::vector<std::size_t>{6, 0, 0, 0, 0, 0, 0}));
}

TEST(ArrayLengths, TextThatIsNotWellFormedGivesNoCountForUnclosedArrays) {
    EXPECT_EQ(lengths_in_order("[1,2,3,[4,5,6", 2), (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(lengths_in_order(R"([1,2,"3,4])", 1), (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace halvora::json::detail

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"
#include "value_text.h"

namespace halvora::json {
namespace {

using json_test::append_utf8;

using namespace std::string_view_literals;

struct Utf8Case {
    std::string_view bytes;
    bool valid;
};

const Utf8Case utf8_cases[] = {
    {"", true},
    {"\0"sv, true},
    {"ascii \x7F", true},
    {"\xC2\x80", true},
    {"\xDF\xBF", true},
    {"\xE0\xA0\x80", true},
    {"\xED\x9F\xBF", true},  // U+D7FF, just below the surrogates
    {"\xEE\x80\x80", true},  // U+E000, just above them
    {"\xEF\xBF\xBF", true},
    {"\xF0\x90\x80\x80", true},
    {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
    {"\xFF", false},
    {"\x80", false},
    {"\xBF", false},
    {"\xC0\xAF", false},          // overlong
    {"\xC1\xBF", false},          // overlong
    {"\xE0\x9F\xBF", false},      // overlong
    {"\xF0\x8F\xBF\xBF", false},  // overlong
    {"\xED\xA0\x80", false},      // encoded surrogate
    {"\xED\xBF\xBF", false},      // encoded surrogate
    {"\xF4\x90\x80\x80", false},  // above U+10FFFF
    {"\xF5\x80\x80\x80", false},
    {"\xF7\xBF\xBF\xBF", false},
    {"\xF8\x88\x80\x80\x80", false},
    {"\xE2\x82", false},  // cut off at the end
    {"\xC3", false},
    {"\xF0\x9F\x98", false},
    {"\xC3\x28", false},  // continuation missing
    {"\xE2\x28\xA1", false},
    {"\xF0\x9F\x28\x80", false},
    {"\xC3\xA9\xA9", false},  // stray continuation
};

TEST(Utf8Check, JudgesEachCase) {
    for (const Utf8Case& c : utf8_cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(std::string(c.bytes));
    }
}

std::string encode(std::uint32_t code_point) {
    std::string out;
    append_utf8(out, code_point);
    return out;
}

TEST(Utf8Check, EveryScalarValueIsValidAndEverySurrogateIsNot) {
    for (std::uint32_t code_point = 0; code_point <= 0x10FFFFU; ++code_point) {
        const bool surrogate = code_point >= 0xD800U && code_point <= 0xDFFFU;
        const std::string bytes = encode(code_point);
        ASSERT_EQ(is_valid_utf8(bytes), !surrogate) << std::hex << code_point;
        if (bytes.size() > 1 && !surrogate) {
            ASSERT_FALSE(is_valid_utf8(std::string_view(bytes).substr(0, bytes.size() - 1))) << std::hex << code_point;
        }
    }
}

// Faults in word-at-a-time scanning show up at particular offsets; place one bad byte at every offset
// of ASCII texts of every length up to a few words.
TEST(Utf8Check, FindsAnInvalidByteAtEveryOffset) {
    for (std::size_t length = 1; length <= 80; ++length) {
        for (std::size_t offset = 0; offset < length; ++offset) {
            std::string text(length, 'a');
            ASSERT_TRUE(is_valid_utf8(text));
            text[offset] = '\x80';
            ASSERT_FALSE(is_valid_utf8(text)) << length << " " << offset;
            text[offset] = '\xC3';
            ASSERT_FALSE(is_valid_utf8(text)) << length << " " << offset;  // followed by 'a' or cut off
            if (offset + 1 < length) {
                text[offset + 1] = '\xA9';
                ASSERT_TRUE(is_valid_utf8(text)) << length << " " << offset;
            }
        }
    }
}

TEST(Utf8Check, ParseRefusesWhatTheCheckRefuses) {
    EXPECT_THROW(parse("\"" + std::string(40, 'a') + "\xED\xA0\x80\""), Error);
    EXPECT_THROW(parse("[\"ok\"]    \xF4\x90\x80\x80"), Error);
    EXPECT_NO_THROW(parse("\"" + std::string(40, 'a') + "\xF4\x8F\xBF\xBF\""));
}

}  // namespace
}  // namespace halvora::json

#include "json/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace halvora::json::detail {
namespace {

// The word masks must flag exactly the first byte of their class; the block scans of targets with SSE2
// hide the word step for all but the tails, so it is checked here on its own.
template <class Class>
void expect_word_finds_first(const char (&bytes)[8]) {
    std::size_t expected = 8;
    for (std::size_t i = 0; i < 8; ++i) {
        if (Class::byte(bytes[i])) {
            expected = i;
            break;
        }
    }
    const std::uint64_t mask = Class::word(load_word(bytes));
    ASSERT_EQ(mask == 0 ? 8U : first_flagged_byte(mask), expected) << std::string(bytes, 8);
}

TEST(ByteScan, WordMasksFlagExactlyTheFirstByteOfTheirClass) {
    std::mt19937 engine(7U);
    // Bytes near the class borders make the borrow of the subtraction matter.
    const char interesting[] = {'\0', '\x01', '\x1F', ' ',    '!',    '"',    '#',    '[',    '\\',
                                ']',  '\x7F', '\x80', '\x9F', '\xA0', '\xA2', '\xDC', '\xFF', 'a'};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof interesting - 1);
    std::uniform_int_distribution<int> any_byte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        char bytes[8];
        for (char& byte : bytes) {
            byte = round % 2 == 0 ? interesting[pick(engine)] : static_cast<char>(any_byte(engine));
        }
        expect_word_finds_first<StringStop>(bytes);
    }
}

TEST(ByteScan, FindFirstAndSkipAsciiAgreeWithByteByByteScans) {
    std::mt19937 engine(11U);
    std::uniform_int_distribution<int> rare(0, 60);
    for (std::size_t length = 0; length <= 200; ++length) {
        for (int round = 0; round < 20; ++round) {
            std::string text(length, 'x');
            for (char& c : text) {
                const int roll = rare(engine);
                c = roll == 0 ? '"' : roll == 1 ? '\\' : roll == 2 ? '\x05' : roll == 3 ? '\xC3' : 'x';
            }
            const char* begin = text.data();
            const char* end = begin + text.size();
            const char* expected_stop = begin;
            while (expected_stop != end && !StringStop::byte(*expected_stop)) {
                ++expected_stop;
            }
            ASSERT_EQ(find_first<StringStop>(begin, end), expected_stop);
            const char* expected_non_ascii = begin;
            while (expected_non_ascii != end && static_cast<unsigned char>(*expected_non_ascii) < 0x80U) {
                ++expected_non_ascii;
            }
            ASSERT_EQ(skip_ascii(begin, end), expected_non_ascii);
        }
    }
}

TEST(ByteScan, ClosingQuoteIsTheFirstNotEscaped) {
    struct Case {
        std::string_view body;  // a string literal's text after its opening quote
        std::size_t closing;    // offset of its closing quote, or the body's size when there is none
    };
    const Case cases[] = {
        {R"(")", 0},      {R"(abc"x")", 3}, {R"(a\"b"")", 4}, {R"(a\\"b")", 3}, {R"(\\\"\\")", 6},
        {R"(\\\\"")", 4}, {R"(a\")", 3},    {R"(\)", 1},      {"", 0},          {R"(a\nb\u0022c")", 11},
    };
    for (const Case& c : cases) {
        const char* const begin = c.body.data();
        EXPECT_EQ(find_closing_quote(begin, begin + c.body.size()) - begin, static_cast<std::ptrdiff_t>(c.closing))
            << c.body;
    }
}

}  // namespace
}  // namespace halvora::json::detail

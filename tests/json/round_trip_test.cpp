#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "json/json.h"
#include "value_text.h"

namespace halvora::json {
namespace {

using json_test::append_utf8;

// Random well-formed UTF-8 mixing every length class with control bytes, NUL, quotes and backslashes.
class TextGenerator {
public:
    explicit TextGenerator(std::uint32_t seed) : engine(seed) {}

    std::string next() {
        std::string text;
        const std::uint32_t characters = pick(0, 64) == 0 ? pick(0, 600) : pick(0, 40);
        for (std::uint32_t i = 0; i < characters; ++i) {
            append_utf8(text, next_code_point());
        }
        return text;
    }

private:
    std::mt19937 engine;

    std::uint32_t pick(std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(engine);
    }

    std::uint32_t next_code_point() {
        switch (pick(0, 9)) {
        case 0: return pick(0x00, 0x1F);  // control bytes, NUL included
        case 1: return pick(0, 1) == 0 ? 0x22U : 0x5CU;
        case 2: return pick(0x80, 0x7FF);
        case 3: {
            const std::uint32_t code_point = pick(0x800, 0xFFFF - 0x800);
            return code_point >= 0xD800U ? code_point + 0x800U : code_point;  // skip the surrogates
        }
        case 4: return pick(0x10000, 0x10FFFF);
        case 5: {
            constexpr std::uint32_t edges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
            return edges[pick(0, std::size(edges) - 1)];
        }
        default: return pick(0x20, 0x7E);
        }
    }
};

TEST(RoundTrip, ParseOfQuoteGivesBackTheText) {
    TextGenerator generator(20240611U);
    for (int i = 0; i < 3000; ++i) {
        const std::string text = generator.next();
        ASSERT_TRUE(is_valid_utf8(text)) << i;
        const std::string quoted = quote(text);
        ASSERT_TRUE(is_valid_utf8(quoted)) << i;
        ASSERT_EQ(parse(quoted).as_string(), text) << i << ": " << quoted;
        // The same text as an object key and inside an array.
        const Value object = parse("{" + quoted + ":[" + quoted + "]}");
        ASSERT_EQ(object.as_object().count(text), 1U) << i;
        ASSERT_EQ(object.as_object().at(text).as_array().at(0).as_string(), text) << i;
    }
}

// Faults in scanning plain runs word by word show up at particular offsets; put each byte that needs an
// escape at every offset of texts up to a few words long.
TEST(RoundTrip, EscapedByteAtEveryOffset) {
    const std::string specials[] = {"\"", "\\", std::string(1, '\0'), "\n", "\x1F", "\xC3\xA9", "\xF0\x9F\x98\x80"};
    for (const std::string& special : specials) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t offset = 0; offset <= length; ++offset) {
                std::string text(length, 'x');
                text.insert(offset, special);
                ASSERT_EQ(parse(quote(text)).as_string(), text) << length << " " << offset;
            }
        }
    }
}

TEST(RoundTrip, RawControlByteRefusedAtEveryOffset) {
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t offset = 0; offset < length; ++offset) {
            std::string literal = "\"" + std::string(length, 'y') + "\"";
            literal[offset + 1] = '\x01';
            ASSERT_THROW(parse(literal), Error) << length << " " << offset;
        }
    }
}

}  // namespace
}  // namespace halvora::json

/*
 * Pins down the exact literal that quote writes and the Error it throws for malformed UTF-8, using
 * a table of accepted texts and a list of refused byte strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/json.h"

namespace halvora::json {
namespace {

using namespace std::string_view_literals;

struct Quoted {
    std::string_view text;
    std::string_view expected;
};

// Texts that hold a NUL carry the sv suffix, because a view built from a plain literal stops at
// the first NUL: "a\0b"sv has length 3, while "a\0b" would give 1.
const Quoted quoted_cases[] = {
    {"", R"("")"},
    {"plain", R"("plain")"},
    {"a\"b\\c", R"("a\"b\\c")"},
    {"a/b", R"("a/b")"},
    {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
    {"\0"sv, R"("\u0000")"},
    {"\x01\x0B\x0E\x1B\x1F", R"("\u0001\u000b\u000e\u001b\u001f")"},
    {"\x7F", "\"\x7F\""},
    {"\xC3\xA9", "\"\xC3\xA9\""},
    {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    {"\xE6\x97\xA5\"\xE6\x9C\xAC\n", "\"\xE6\x97\xA5\\\"\xE6\x9C\xAC\\n\""},
    {"a\0b"sv, R"("a\u0000b")"},
    // special bytes at the start and end of runs that are longer than a machine word
    {"0123456789abcdef\"0123456789abcdef", R"("0123456789abcdef\"0123456789abcdef")"},
    {"\\0123456789abcdef0123456789abcdef\t", R"("\\0123456789abcdef0123456789abcdef\t")"},
};

TEST(Quote, WritesTheExpectedLiteral) {
    for (const Quoted& c : quoted_cases) {
        EXPECT_EQ(quote(c.text), c.expected) << "text: " << c.text;
    }
}

TEST(Quote, RefusesInvalidUtf8) {
    const std::string_view invalid[] = {
        "\xFF", "\x80", "a\x80z", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "abc\xE2\x82",
    };
    for (const std::string_view text : invalid) {
        try {
            (void)quote(text);
            // Does not throw, so a wrongly accepted text is recorded and the loop still tries the
            // remaining ones.
            ADD_FAILURE() << "quoted invalid UTF-8 of length " << text.size();
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "invalid JSON");
        }
    }
}

}  // namespace
}  // namespace halvora::json

/*
 * Builds a Value from JSON text by recursive descent, one byte at a time, or gives nullopt for
 * text outside the grammar. reference_parse first checks the UTF-8 of the whole text, which lets
 * the parser copy non-ASCII bytes into strings unexamined. One cursor only moves forward; value_at
 * picks a method from the next byte, and arrays and objects call it again for their contents.
 * Refusals are thrown as Refused from any depth, so partly built values are dropped and no method
 * returns an error code.
 */
#include "reference_parser.h"

#include <cstdint>
#include <string>
#include <utility>

#include "reference_utf8.h"

namespace halvora::json::fuzzing {

namespace {

// Refusal inside the reference parser; never escapes reference_parse.
struct Refused {};

// Holds only a view, so the text must outlive the parser. The cursor is not reset, so one object
// parses one text.
class ReferenceParser {
public:
    explicit ReferenceParser(std::string_view input) : text(input) {}

    // Anything but whitespace after the single top-level value refuses the text. "1.5" fails here,
    // because integer stops at the dot.
    Value document() {
        skip_whitespace();
        Value value = value_at(0);
        skip_whitespace();
        if (position != text.size()) {
            throw Refused{};
        }
        return value;
    }

private:
    std::string_view text;
    std::size_t position = 0;

    // Reading past the end is a refusal, so callers need no bounds check of their own and
    // truncated text ends here.
    char peek() const {
        if (position >= text.size()) {
            throw Refused{};
        }
        return text[position];
    }

    char take() {
        const char c = peek();
        ++position;
        return c;
    }

    void skip_whitespace() {
        while (position < text.size() &&
               (text[position] == ' ' || text[position] == '\t' || text[position] == '\n' || text[position] == '\r')) {
            ++position;
        }
    }

    void literal(std::string_view word) {
        for (const char expected : word) {
            if (take() != expected) {
                throw Refused{};
            }
        }
    }

    Value value_at(std::size_t depth) {
        // The top-level value has depth 0 and each array or object adds one. This allows 65 nested
        // arrays if the innermost is empty, and it bounds the recursion.
        if (depth > 64) {
            throw Refused{};
        }
        switch (peek()) {
        case '"': return Value{string()};
        case '[': return array(depth);
        case '{': return object(depth);
        case 't': literal("true"); return Value{true};
        case 'f': literal("false"); return Value{false};
        case 'n': literal("null"); return Value{nullptr};
        // Any other byte lands here too; integer refuses it when no digit follows the optional
        // minus.
        default: return Value{integer()};
        }
    }

    long integer() {
        const bool negative = peek() == '-';
        if (negative) {
            ++position;
        }
        // Digits are collected as text and compared with the limits' digits, independent of arithmetic.
        std::string digits;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            digits += text[position++];
        }
        if (digits.empty()) {
            throw Refused{};
        }
        // Leading zeros are accepted but must go before lengths are compared: "007" becomes "7",
        // and "000" becomes "0".
        const std::size_t first_significant = digits.find_first_not_of('0');
        digits = first_significant == std::string::npos ? "0" : digits.substr(first_significant);
        const std::string limit = negative ? "9223372036854775808" : "9223372036854775807";
        // For equal lengths, text order is numeric order, so 9223372036854775808 passes only with
        // a minus sign.
        if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
            throw Refused{};
        }
        long value = 0;
        for (const char digit : digits) {
            value = value * 10 - (digit - '0');  // accumulated negatively, so the lowest value fits
        }
        // The negation cannot overflow, since the limit for positive numbers keeps value above the
        // lowest long.
        return negative ? value : -value;
    }

    std::uint32_t hex4() {
        std::uint32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = take();
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                throw Refused{};
            }
            unit = unit * 16 + digit;
        }
        return unit;
    }

    // Expects a code point that is not a surrogate. For example, 0xE9 takes the two-byte branch
    // and gives C3 A9.
    static void append_code_point(std::string& out, std::uint32_t code_point) {
        if (code_point < 0x80) {
            out += static_cast<char>(code_point);
        } else if (code_point < 0x800) {
            out += static_cast<char>(0xC0 | (code_point >> 6));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else if (code_point < 0x10000) {
            out += static_cast<char>(0xE0 | (code_point >> 12));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code_point >> 18));
            out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        }
    }

    std::string string() {
        if (take() != '"') {
            throw Refused{};
        }
        std::string out;
        while (true) {
            const char c = take();
            if (c == '"') {
                return out;
            }
            // Where char is signed, bytes from 0x80 up would be negative and be refused as control
            // characters without the cast.
            if (static_cast<unsigned char>(c) < 0x20) {
                throw Refused{};
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            const char letter = take();
            // The two strings run in parallel: 'n' is at index 5 in the first, and the newline at
            // index 5 in the second.
            const std::string_view simple = "\"\\/bfnrt";
            const std::string_view decoded = "\"\\/\b\f\n\r\t";
            if (const std::size_t index = simple.find(letter); index != std::string_view::npos) {
                out += decoded[index];
                continue;
            }
            if (letter != 'u') {
                throw Refused{};
            }
            const std::uint32_t unit = hex4();
            // A low surrogate is valid only as the second half of a pair, which is read below.
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                throw Refused{};
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (take() != '\\' || take() != 'u') {
                    throw Refused{};
                }
                const std::uint32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF) {
                    throw Refused{};
                }
                // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
                append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            } else {
                append_code_point(out, unit);
            }
        }
    }

    Value array(std::size_t depth) {
        ++position;
        Value::Array elements;
        skip_whitespace();
        // Emptiness is tested only before the loop, so "[1,]" is refused: after a comma, value_at
        // meets the bracket.
        if (peek() == ']') {
            ++position;
            return Value{std::move(elements)};
        }
        while (true) {
            skip_whitespace();
            elements.push_back(value_at(depth + 1));
            skip_whitespace();
            const char c = take();
            if (c == ']') {
                return Value{std::move(elements)};
            }
            if (c != ',') {
                throw Refused{};
            }
        }
    }

    Value object(std::size_t depth) {
        ++position;
        Value::Object members;
        skip_whitespace();
        if (peek() == '}') {
            ++position;
            return Value{std::move(members)};
        }
        while (true) {
            skip_whitespace();
            std::string key = string();
            skip_whitespace();
            if (take() != ':') {
                throw Refused{};
            }
            skip_whitespace();
            Value member = value_at(depth + 1);
            // The first of several equal keys wins. A later member is still parsed in full, so a
            // syntax error in it refuses the text.
            if (members.find(key) == members.end()) {
                members.emplace(std::move(key), std::move(member));
            }
            skip_whitespace();
            const char c = take();
            if (c == '}') {
                return Value{std::move(members)};
            }
            if (c != ',') {
                throw Refused{};
            }
        }
    }
};

}  // namespace

std::optional<Value> reference_parse(std::string_view text) {
    if (!reference_valid_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
        return std::nullopt;
    }
    // Only Refused turns into nullopt; other exceptions, such as a failed allocation, pass to the
    // caller.
    try {
        return ReferenceParser(text).document();
    } catch (const Refused&) {
        return std::nullopt;
    }
}

}  // namespace halvora::json::fuzzing

#include "json/json.h"

#include <cstdint>
#include <utility>

namespace halvora::json {

namespace {

constexpr std::size_t max_depth = 64;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// Well-formed UTF-8 as defined by the Unicode standard: no overlong forms, no encoded surrogates,
// nothing above U+10FFFF, no sequence cut off at the end.
bool validate_utf8(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80U) {
            ++i;
            continue;
        }
        std::size_t continuations = 0;
        std::uint32_t code_point = 0;
        std::uint32_t minimum = 0;
        if (lead >= 0xC0U && lead <= 0xDFU) {
            continuations = 1;
            code_point = lead & 0x1FU;
            minimum = 0x80U;
        } else if (lead >= 0xE0U && lead <= 0xEFU) {
            continuations = 2;
            code_point = lead & 0x0FU;
            minimum = 0x800U;
        } else if (lead >= 0xF0U && lead <= 0xF7U) {
            continuations = 3;
            code_point = lead & 0x07U;
            minimum = 0x10000U;
        } else {
            return false;
        }
        if (i + continuations >= size) {
            return false;
        }
        for (std::size_t k = 1; k <= continuations; ++k) {
            const unsigned char next = bytes[i + k];
            if (!is_continuation(next)) {
                return false;
            }
            code_point = (code_point << 6U) | (next & 0x3FU);
        }
        if (code_point < minimum || code_point > 0x10FFFFU ||
            (code_point >= 0xD800U && code_point <= 0xDFFFU)) {
            return false;
        }
        i += continuations + 1;
    }
    return true;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80U) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800U) {
        out.push_back(static_cast<char>(0xC0U | (code_point >> 6U)));
        out.push_back(static_cast<char>(0x80U | (code_point & 0x3FU)));
    } else if (code_point < 0x10000U) {
        out.push_back(static_cast<char>(0xE0U | (code_point >> 12U)));
        out.push_back(static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (code_point & 0x3FU)));
    } else {
        out.push_back(static_cast<char>(0xF0U | (code_point >> 18U)));
        out.push_back(static_cast<char>(0x80U | ((code_point >> 12U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (code_point & 0x3FU)));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

class Parser {
public:
    explicit Parser(std::string_view input) : text(input) {}

    Value parse_document() {
        skip_whitespace();
        Value value = parse_value(0);
        skip_whitespace();
        if (position != text.size()) {
            throw Error();
        }
        return value;
    }

private:
    std::string_view text;
    std::size_t position = 0;

    bool at_end() const { return position >= text.size(); }

    void skip_whitespace() {
        while (!at_end()) {
            const char c = text[position];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            ++position;
        }
    }

    bool consume_literal(std::string_view literal) {
        if (text.size() - position < literal.size() || text.substr(position, literal.size()) != literal) {
            return false;
        }
        position += literal.size();
        return true;
    }

    Value parse_value(std::size_t depth) {
        if (depth > max_depth || at_end()) {
            throw Error();
        }
        switch (text[position]) {
            case '"':
                return Value{parse_string()};
            case '[':
                return parse_array(depth);
            case '{':
                return parse_object(depth);
            case 't':
                if (!consume_literal("true")) {
                    throw Error();
                }
                return Value{true};
            case 'f':
                if (!consume_literal("false")) {
                    throw Error();
                }
                return Value{false};
            case 'n':
                if (!consume_literal("null")) {
                    throw Error();
                }
                return Value{nullptr};
            default:
                return Value{parse_integer()};
        }
    }

    long parse_integer() {
        const bool negative = !at_end() && text[position] == '-';
        if (negative) {
            ++position;
        }
        const std::size_t first_digit = position;
        std::uint64_t magnitude = 0;
        while (!at_end() && text[position] >= '0' && text[position] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text[position] - '0');
            if (magnitude > (UINT64_MAX - digit) / 10U) {
                throw Error();
            }
            magnitude = magnitude * 10U + digit;
            ++position;
        }
        if (position == first_digit) {
            throw Error();
        }
        constexpr std::uint64_t largest = static_cast<std::uint64_t>(INT64_MAX);
        if (negative) {
            if (magnitude > largest + 1U) {
                throw Error();
            }
            // Negate in unsigned arithmetic so that the magnitude 2^63 needs no signed overflow.
            return static_cast<long>(0U - magnitude);
        }
        if (magnitude > largest) {
            throw Error();
        }
        return static_cast<long>(magnitude);
    }

    std::uint32_t parse_hex4() {
        if (text.size() - position < 4) {
            throw Error();
        }
        std::uint32_t unit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int digit = hex_value(text[position + k]);
            if (digit < 0) {
                throw Error();
            }
            unit = (unit << 4U) | static_cast<std::uint32_t>(digit);
        }
        position += 4;
        return unit;
    }

    void parse_unicode_escape(std::string& out) {
        const std::uint32_t unit = parse_hex4();
        if (unit >= 0xDC00U && unit <= 0xDFFFU) {
            throw Error();
        }
        if (unit >= 0xD800U && unit <= 0xDBFFU) {
            if (text.size() - position < 6 || text[position] != '\\' || text[position + 1] != 'u') {
                throw Error();
            }
            position += 2;
            const std::uint32_t low = parse_hex4();
            if (low < 0xDC00U || low > 0xDFFFU) {
                throw Error();
            }
            append_utf8(out, 0x10000U + ((unit - 0xD800U) << 10U) + (low - 0xDC00U));
            return;
        }
        append_utf8(out, unit);
    }

    std::string parse_string() {
        if (at_end() || text[position] != '"') {
            throw Error();
        }
        ++position;
        std::string out;
        while (true) {
            if (at_end()) {
                throw Error();
            }
            const char c = text[position++];
            if (c == '"') {
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20U) {
                throw Error();
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_end()) {
                throw Error();
            }
            const char letter = text[position++];
            switch (letter) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': parse_unicode_escape(out); break;
                default: throw Error();
            }
        }
    }

    Value parse_array(std::size_t depth) {
        ++position;
        Value::Array elements;
        skip_whitespace();
        if (!at_end() && text[position] == ']') {
            ++position;
            return Value{std::move(elements)};
        }
        while (true) {
            skip_whitespace();
            elements.push_back(parse_value(depth + 1));
            skip_whitespace();
            if (at_end()) {
                throw Error();
            }
            const char c = text[position++];
            if (c == ']') {
                return Value{std::move(elements)};
            }
            if (c != ',') {
                throw Error();
            }
        }
    }

    Value parse_object(std::size_t depth) {
        ++position;
        Value::Object members;
        skip_whitespace();
        if (!at_end() && text[position] == '}') {
            ++position;
            return Value{std::move(members)};
        }
        while (true) {
            skip_whitespace();
            std::string key = parse_string();
            skip_whitespace();
            if (at_end() || text[position] != ':') {
                throw Error();
            }
            ++position;
            skip_whitespace();
            Value member = parse_value(depth + 1);
            members.try_emplace(std::move(key), std::move(member));
            skip_whitespace();
            if (at_end()) {
                throw Error();
            }
            const char c = text[position++];
            if (c == '}') {
                return Value{std::move(members)};
            }
            if (c != ',') {
                throw Error();
            }
        }
    }
};

}  // namespace

Error::Error() : std::runtime_error("invalid JSON") {}

const std::string& Value::as_string() const {
    if (const auto* held = std::get_if<std::string>(&storage)) {
        return *held;
    }
    throw Error();
}

long Value::as_integer() const {
    if (const auto* held = std::get_if<long>(&storage)) {
        return *held;
    }
    throw Error();
}

const Value::Array& Value::as_array() const {
    if (const auto* held = std::get_if<Array>(&storage)) {
        return *held;
    }
    throw Error();
}

const Value::Object& Value::as_object() const {
    if (const auto* held = std::get_if<Object>(&storage)) {
        return *held;
    }
    throw Error();
}

Value parse(std::string_view text) {
    if (!validate_utf8(text)) {
        throw Error();
    }
    return Parser(text).parse_document();
}

bool is_valid_utf8(std::string_view text) noexcept {
    return validate_utf8(text);
}

std::string quote(std::string_view text) {
    if (!validate_utf8(text)) {
        throw Error();
    }
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (byte < 0x20U) {
                    out += "\\u00";
                    out.push_back(hex_digits[byte >> 4U]);
                    out.push_back(hex_digits[byte & 0x0FU]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace halvora::json

#include "json/json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "json/array_lengths.h"
#include "json/byte_scan.h"

namespace halvora::json {

namespace {

static_assert(sizeof(long) == sizeof(std::int64_t), "integers are held as signed 64-bit long");

constexpr std::size_t max_depth = 64;

// Arrays up to this length are not counted ahead of their parse.
constexpr std::size_t short_array_size = 4;

// Objects of up to small_object_size members keep the one bucket an empty map holds in itself, so that
// they need no bucket array (its allocation, clearing and release cost more than the members' hashes).
// A load factor above the eleven members libstdc++ sizes a map's first bucket array for keeps their
// inserts from rehashing; the standard load factor returns for the next member and once the object is
// complete.
constexpr std::size_t small_object_size = 8;
constexpr float small_object_load_factor = 16.0F;
constexpr float standard_load_factor = 1.0F;

// Well-formed UTF-8 as defined by the Unicode standard (no overlong forms, no encoded surrogates,
// nothing beyond U+10FFFF), checked with simdjson's vectorised validator.
bool validate_utf8(std::string_view text) noexcept {
    return simdjson::validate_utf8(text.data(), text.size());
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80U) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800U) {
        const char bytes[] = {static_cast<char>(0xC0U | (code_point >> 6U)),
                              static_cast<char>(0x80U | (code_point & 0x3FU))};
        out.append(bytes, sizeof bytes);
    } else if (code_point < 0x10000U) {
        const char bytes[] = {static_cast<char>(0xE0U | (code_point >> 12U)),
                              static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU)),
                              static_cast<char>(0x80U | (code_point & 0x3FU))};
        out.append(bytes, sizeof bytes);
    } else {
        const char bytes[] = {static_cast<char>(0xF0U | (code_point >> 18U)),
                              static_cast<char>(0x80U | ((code_point >> 12U) & 0x3FU)),
                              static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU)),
                              static_cast<char>(0x80U | (code_point & 0x3FU))};
        out.append(bytes, sizeof bytes);
    }
}

int hex_value(char c) noexcept {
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

bool is_whitespace(char c) noexcept {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// One parse of one text: a read-only view of the input and the index of the next unread byte.
class Parser {
public:
    explicit Parser(std::string_view input) noexcept : text(input), array_lengths_(input, short_array_size) {}

    Value parse_document() {
        skip_whitespace();
        Value value = parse_value(0);
        skip_whitespace();
        if (position != text.size()) {
            throw Error();
        }
        return value;
    }

    Value parse_value(std::size_t depth) {
        Value value;
        parse_value_into(value, depth);
        return value;
    }

    // Values are built where they finally live (in their array slot or map node), because moving a
    // non-empty unordered_map touches its nodes again and is far from free once they left the cache.
    void parse_value_into(Value& target, std::size_t depth) {
        if (depth > max_depth || at_end()) {
            throw Error();
        }
        auto& storage = target.storage;
        switch (text[position]) {
        case '"': storage.emplace<std::string>(parse_string()); break;
        case '[': parse_array(storage.emplace<Value::Array>(), depth); break;
        case '{': parse_object(storage.emplace<Value::Object>(), depth); break;
        case 't':
            expect_literal("true");
            storage.emplace<bool>(true);
            break;
        case 'f':
            expect_literal("false");
            storage.emplace<bool>(false);
            break;
        case 'n':
            expect_literal("null");
            storage.emplace<std::nullptr_t>(nullptr);
            break;
        default: storage.emplace<long>(parse_integer()); break;
        }
    }

    // Plain runs between escapes are found a block at a time and appended in one piece. A string
    // without escapes is built straight from the input; one with escapes is decoded into a buffer that
    // serves the whole parse and then copied out once at its final size.
    std::string parse_string() {
        if (at_end() || text[position] != '"') {
            throw Error();
        }
        const char* const begin = text.data();
        const char* const end = begin + text.size();
        const char* run = begin + position + 1;
        const char* stop = detail::find_first<detail::StringStop>(run, end);
        if (stop != end && *stop == '"') {
            position = static_cast<std::size_t>(stop - begin) + 1;
            return std::string(run, static_cast<std::size_t>(stop - run));
        }
        decoded_.clear();
        while (true) {
            decoded_.append(run, static_cast<std::size_t>(stop - run));
            if (stop == end) {
                throw Error();
            }
            position = static_cast<std::size_t>(stop - begin) + 1;
            if (*stop == '"') {
                return decoded_;
            }
            if (*stop != '\\') {
                throw Error();  // a raw control byte
            }
            decode_escape(decoded_);
            run = begin + position;
            stop = detail::find_first<detail::StringStop>(run, end);
        }
    }

private:
    std::string_view text;
    std::size_t position = 0;
    detail::ArrayLengths array_lengths_;
    std::string decoded_;

    bool at_end() const noexcept { return position >= text.size(); }

    void skip_whitespace() noexcept {
        while (position < text.size() && is_whitespace(text[position])) {
            ++position;
        }
    }

    void expect_literal(std::string_view literal) {
        if (text.size() - position < literal.size() || text.compare(position, literal.size(), literal) != 0) {
            throw Error();
        }
        position += literal.size();
    }

    // An optional minus and greedy decimal digits, within the signed 64-bit range; leading zeros allowed.
    long parse_integer() {
        const bool negative = text[position] == '-';
        if (negative) {
            ++position;
        }
        const std::size_t first_digit = position;
        std::uint64_t magnitude = 0;
        while (position < text.size() && is_digit(text[position])) {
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
        constexpr auto largest = static_cast<std::uint64_t>(INT64_MAX);
        if (negative) {
            if (magnitude > largest + 1U) {
                throw Error();
            }
            // Negated in unsigned arithmetic so that the magnitude 2^63 needs no signed overflow.
            return static_cast<long>(0U - magnitude);
        }
        if (magnitude > largest) {
            throw Error();
        }
        return static_cast<long>(magnitude);
    }

    // position is just past a backslash inside a string.
    void decode_escape(std::string& out) {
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
        case 'u': decode_unicode_escape(out); break;
        default: throw Error();
        }
    }

    // position is just past the letter u.
    void decode_unicode_escape(std::string& out) {
        const std::uint32_t unit = parse_hex4();
        if (unit >= 0xDC00U && unit <= 0xDFFFU) {
            throw Error();  // a low surrogate without a high one before it
        }
        if (unit < 0xD800U || unit > 0xDBFFU) {
            append_utf8(out, unit);
            return;
        }
        if (text.size() - position < 6 || text[position] != '\\' || text[position + 1] != 'u') {
            throw Error();
        }
        position += 2;
        const std::uint32_t low = parse_hex4();
        if (low < 0xDC00U || low > 0xDFFFU) {
            throw Error();
        }
        append_utf8(out, 0x10000U + ((unit - 0xD800U) << 10U) + (low - 0xDC00U));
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

    // Consumes the separator after an element: true for more elements, false at the closing byte.
    bool next_element(char closing) {
        skip_whitespace();
        if (at_end()) {
            throw Error();
        }
        const char c = text[position++];
        if (c == ',') {
            return true;
        }
        if (c != closing) {
            throw Error();
        }
        return false;
    }

    // Steps past the opening byte; true when the container is empty (its closing byte consumed too).
    bool open_container(char closing) noexcept {
        ++position;
        skip_whitespace();
        if (!at_end() && text[position] == closing) {
            ++position;
            return true;
        }
        return false;
    }

    // A long array is counted before its parse and built in place at its final capacity. The first
    // elements of a short one gather in a small buffer on the stack, so that it costs exactly one
    // allocation.
    void parse_array(Value::Array& elements, std::size_t depth) {
        const std::size_t length = array_lengths_.length_at(position);
        if (open_container(']')) {
            return;
        }
        if (length != 0) {
            elements.reserve(length);
            parse_elements(elements, depth);
            return;
        }
        std::array<Value, short_array_size> first;
        std::size_t buffered = 0;
        bool more = true;
        while (more && buffered < first.size()) {
            skip_whitespace();
            parse_value_into(first[buffered++], depth + 1);
            more = next_element(']');
        }
        elements.reserve(more ? 2 * first.size() : buffered);
        std::move(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(buffered), std::back_inserter(elements));
        if (more) {
            parse_elements(elements, depth);  // only where the text is not well-formed
        }
    }

    // The elements from the next one to the closing bracket.
    void parse_elements(Value::Array& elements, std::size_t depth) {
        do {
            skip_whitespace();
            parse_value_into(elements.emplace_back(), depth + 1);
        } while (next_element(']'));
    }

    void parse_object(Value::Object& members, std::size_t depth) {
        if (open_container('}')) {
            return;
        }
        members.max_load_factor(small_object_load_factor);
        do {
            if (members.size() == small_object_size) {
                members.max_load_factor(standard_load_factor);
            }
            skip_whitespace();
            std::string key = parse_string();
            skip_whitespace();
            if (at_end() || text[position] != ':') {
                throw Error();
            }
            ++position;
            skip_whitespace();
            // The first occurrence of a key wins; a later one is still parsed, then dropped.
            const auto [member, inserted] = members.try_emplace(std::move(key));
            if (inserted) {
                parse_value_into(member->second, depth + 1);
            } else {
                Value dropped;
                parse_value_into(dropped, depth + 1);
            }
        } while (next_element('}'));
        members.max_load_factor(standard_load_factor);
    }
};

void append_escape(std::string& out, char c) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    switch (c) {
    case '"': out.append("\\\"", 2); break;
    case '\\': out.append("\\\\", 2); break;
    case '\b': out.append("\\b", 2); break;
    case '\t': out.append("\\t", 2); break;
    case '\n': out.append("\\n", 2); break;
    case '\f': out.append("\\f", 2); break;
    case '\r': out.append("\\r", 2); break;
    default: {
        const auto byte = static_cast<unsigned char>(c);
        const char escape[] = {'\\', 'u', '0', '0', hex_digits[byte >> 4U], hex_digits[byte & 0x0FU]};
        out.append(escape, sizeof escape);
    }
    }
}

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
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    const char* run = text.data();
    const char* const end = run + text.size();
    while (true) {
        // Bytes that need an escape are exactly those that end a plain run in a string literal.
        const char* const stop = detail::find_first<detail::StringStop>(run, end);
        out.append(run, static_cast<std::size_t>(stop - run));
        if (stop == end) {
            break;
        }
        append_escape(out, *stop);
        run = stop + 1;
    }
    out.push_back('"');
    return out;
}

}  // namespace halvora::json

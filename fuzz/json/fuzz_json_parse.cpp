// Feeds arbitrary bytes to parse. It must accept exactly the texts that a plain reference parser accepts,
// with the same value. For every accepted text: the text was well-formed UTF-8, every string it holds
// (object keys too) survives quote and parse unchanged, and the whole value written back as JSON parses
// to the same value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "reference_parser.h"

namespace {

using halvora::json::Value;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_string(const std::string& text) {
    const std::string quoted = halvora::json::quote(text);
    require(halvora::json::is_valid_utf8(quoted));
    require(halvora::json::parse(quoted).as_string() == text);
}

// Canonical JSON for a value (members sorted by key), built only from quote and decimal integers.
std::string write(const Value& value) {
    switch (value.storage.index()) {
    case 0: return "null";
    case 1: return std::get<bool>(value.storage) ? "true" : "false";
    case 2: return std::to_string(value.as_integer());
    case 3: return halvora::json::quote(value.as_string());
    case 4: {
        std::string out = "[";
        for (const Value& element : value.as_array()) {
            out += (out.size() > 1 ? "," : "") + write(element);
        }
        return out + "]";
    }
    default: {
        std::vector<const std::string*> keys;
        for (const auto& member : value.as_object()) {
            keys.push_back(&member.first);
        }
        std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        std::string out = "{";
        for (const std::string* key : keys) {
            out += (out.size() > 1 ? "," : "") + halvora::json::quote(*key) + ":" + write(value.as_object().at(*key));
        }
        return out + "}";
    }
    }
}

void check_strings(const Value& value) {
    switch (value.storage.index()) {
    case 3: check_string(value.as_string()); break;
    case 4:
        for (const Value& element : value.as_array()) {
            check_strings(element);
        }
        break;
    case 5:
        for (const auto& [key, member] : value.as_object()) {
            check_string(key);
            check_strings(member);
        }
        break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Value> expected = halvora::json::fuzzing::reference_parse(text);
    Value value;
    try {
        value = halvora::json::parse(text);
    } catch (const halvora::json::Error&) {
        require(!expected.has_value());
        return 0;
    }
    require(expected.has_value());
    require(halvora::json::is_valid_utf8(text));
    check_strings(value);
    const std::string written = write(value);
    require(write(*expected) == written);
    require(write(halvora::json::parse(written)) == written);
    return 0;
}

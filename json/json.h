#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace halvora::json {

// The one exception of the JSON support, also thrown by the workers for every input they refuse.
class Error : public std::runtime_error {
public:
    Error();
};

// A parsed JSON value. The alternatives' index order is fixed:
// 0 null, 1 boolean, 2 integer, 3 string, 4 array, 5 object.
class Value {
public:
    using Array = std::vector<Value>;
    using Object = std::unordered_map<std::string, Value>;

    std::variant<std::nullptr_t, bool, long, std::string, Array, Object> storage;

    const std::string& as_string() const;
    long as_integer() const;
    const Array& as_array() const;
    const Object& as_object() const;
};

// Parses one complete JSON text (strict subset: no floating point, depth at most 64, UTF-8 only).
Value parse(std::string_view text);

// The JSON string literal for well-formed UTF-8 text, quotes included; throws Error otherwise.
std::string quote(std::string_view text);

// Whether text is well-formed UTF-8 (RFC 3629). The empty text is valid.
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace halvora::json

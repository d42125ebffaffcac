/*
 * Turns JSON values into one comparable text, and code points into UTF-8 bytes, for use by tests.
 * value_text visits the variant inside a value and calls itself for array elements and object
 * members, so nesting depth becomes call depth. append_utf8 works independently of it and only
 * appends to the caller's string.
 */
#include "value_text.h"

#include <algorithm>
#include <string_view>
#include <variant>
#include <vector>

namespace halvora::json_test {

namespace {

// Inherits the call operator of each lambda, so std::visit picks the branch by ordinary overload
// resolution on the type the variant holds.
template <class... Callables>
struct Overloaded : Callables... {
    using Callables::operator()...;
};

// Lets Overloaded{...} deduce its base classes from the lambdas in the braces.
template <class... Callables>
Overloaded(Callables...) -> Overloaded<Callables...>;

}  // namespace

using json::quote;
using json::Value;

std::string value_text(const Value& value) {
    return std::visit(Overloaded{
                          [](std::nullptr_t) -> std::string { return "null"; },
                          [](bool flag) -> std::string { return flag ? "true" : "false"; },
                          [](long number) { return std::to_string(number); },
                          [](const std::string& text) { return quote(text); },
                          [](const Value::Array& elements) {
                              std::string out = "[";
                              for (const Value& element : elements) {
                                  // Each element's text has at least one character, so a size
                                  // above 1 means that something already follows the bracket.
                                  if (out.size() > 1) {
                                      out += ',';
                                  }
                                  out += value_text(element);
                              }
                              return out + "]";
                          },
                          [](const Value::Object& members) {
                              // The views point at the keys stored in members, which outlives
                              // them, so sorting moves no string data.
                              std::vector<std::string_view> keys;
                              for (const auto& member : members) {
                                  keys.push_back(member.first);
                              }
                              std::sort(keys.begin(), keys.end());
                              std::string out = "{";
                              for (const std::string_view key : keys) {
                                  if (out.size() > 1) {
                                      out += ',';
                                  }
                                  out += quote(key);
                                  out += ':';
                                  out += value_text(members.at(std::string(key)));
                              }
                              return out + "}";
                          },
                      },
                      value.storage);
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    const auto byte = [&](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
    if (code_point < 0x80U) {
        byte(code_point);
    } else if (code_point < 0x800U) {
        // U+00E9 gives 0xC0 | 3 = 0xC3 here and 0x80 | 0x29 = 0xA9 below.
        byte(0xC0U | (code_point >> 6U));
        byte(0x80U | (code_point & 0x3FU));
    } else if (code_point < 0x10000U) {
        byte(0xE0U | (code_point >> 12U));
        byte(0x80U | ((code_point >> 6U) & 0x3FU));
        byte(0x80U | (code_point & 0x3FU));
    } else {
        // U+1F600 gives 0xF0, then 0x1F, 0x18 and 0 in the low six bits: F0 9F 98 80.
        byte(0xF0U | (code_point >> 18U));
        byte(0x80U | ((code_point >> 12U) & 0x3FU));
        byte(0x80U | ((code_point >> 6U) & 0x3FU));
        byte(0x80U | (code_point & 0x3FU));
    }
}

}  // namespace halvora::json_test

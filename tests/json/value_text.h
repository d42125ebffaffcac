#pragma once

#include <cstdint>
#include <string>

#include "json/json.h"

namespace halvora::json_test {

// A canonical text for a value, with object members sorted by key, so that tables can state expected values.
// Strings are written through quote; integers in decimal.
std::string value_text(const json::Value& value);

// Appends the UTF-8 encoding of code_point (any value up to U+10FFFF, surrogates included) to out.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace halvora::json_test

#pragma once

#include <string>

#include "json/json.h"

namespace halvora::json::testing {

// A canonical text for a value, with object members sorted by key, so that tables can state expected values.
// Strings are written through quote; integers in decimal.
std::string value_text(const Value& value);

}  // namespace halvora::json::testing

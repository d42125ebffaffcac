#pragma once

#include <optional>
#include <string_view>

#include "json/json.h"

namespace halvora::json::fuzzing {

// A deliberately plain parser of the same grammar (byte by byte, no scanning tricks, values built and
// then moved), used to cross-check parse: both must accept the same texts and build the same values.
std::optional<Value> reference_parse(std::string_view text);

}  // namespace halvora::json::fuzzing

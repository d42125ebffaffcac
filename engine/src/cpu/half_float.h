#pragma once

#include <cstdint>

namespace ctranslate2::engine {

// Exact widening conversions of IEEE half and bfloat16 bit patterns to float32.
float half_to_float(std::uint16_t bits);
float bfloat16_to_float(std::uint16_t bits);

}  // namespace ctranslate2::engine

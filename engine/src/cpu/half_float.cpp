/*
 * Widens 16-bit floats by moving their bits within integers; nothing rounds, as float32 holds
 * every input value.
 */
#include <bit>
#include <cstdint>

#include "cpu/half_float.h"

namespace ctranslate2::engine {

float half_to_float(std::uint16_t bits) {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    std::uint32_t mantissa = bits & 0x3FFu;
    std::uint32_t result = 0;
    if (exponent == 0x1F) {
        result = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // Rebias from 15 to 127: 0x3C00 has exponent 15, which becomes 127, giving 1.0.
        result = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        // Subnormal half: normalise the mantissa.
        exponent = 113;
        // Each shift lowers the exponent to keep the value: 0x0001 needs ten to reach bit 10,
        // leaving 103, which is 2^-24.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        result = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
    } else {
        result = sign;
    }
    return std::bit_cast<float>(result);
}

float bfloat16_to_float(std::uint16_t bits) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits) << 16);
}

}  // namespace ctranslate2::engine

#pragma once

#include <cstddef>
#include <cstdint>

namespace halvora::json::fuzzing {

// Well-formed UTF-8 checked against the table of well-formed byte sequences, byte by byte:
// 00..7F | C2..DF t | E0 A0..BF t | E1..EC t t | ED 80..9F t | EE..EF t t | F0 90..BF t t |
// F1..F3 t t t | F4 80..8F t t, where t is 80..BF.
inline bool reference_valid_utf8(const std::uint8_t* bytes, std::size_t size) {
    const auto in = [](std::uint8_t byte, std::uint8_t low, std::uint8_t high) { return byte >= low && byte <= high; };
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        std::uint8_t second_low = 0x80;
        std::uint8_t second_high = 0xBF;
        if (lead <= 0x7F) {
            length = 1;
        } else if (in(lead, 0xC2, 0xDF)) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            second_low = 0xA0;
        } else if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3;
            second_high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4;
            second_low = 0x90;
        } else if (in(lead, 0xF1, 0xF3)) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            second_high = 0x8F;
        } else {
            return false;
        }
        if (size - i < length) {
            return false;
        }
        if (length > 1 && !in(bytes[i + 1], second_low, second_high)) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (!in(bytes[i + k], 0x80, 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace halvora::json::fuzzing

// Compares is_valid_utf8 with a reference written from the table of well-formed byte sequences, and checks
// that quote accepts exactly the same texts and that parse reads its output back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool in(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
    return byte >= low && byte <= high;
}

// Well-formed sequences: 00..7F | C2..DF tail | E0 A0..BF tail | E1..EC tail tail | ED 80..9F tail |
// EE..EF tail tail | F0 90..BF tail tail | F1..F3 tail tail tail | F4 80..8F tail tail, tail = 80..BF.
bool reference_valid(const std::uint8_t* bytes, std::size_t size) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool valid = halvora::json::is_valid_utf8(text);
    require(valid == reference_valid(data, size));
    std::string quoted;
    try {
        quoted = halvora::json::quote(text);
    } catch (const halvora::json::Error&) {
        require(!valid);
        return 0;
    }
    require(valid);
    require(halvora::json::parse(quoted).as_string() == text);
    return 0;
}

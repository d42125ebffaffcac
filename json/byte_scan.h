#pragma once

// Block-at-a-time scanning of byte ranges for the JSON support (private to json/).
//
// A scan looks for the first byte of a class (for example the bytes that end a plain run inside a
// string literal). It reads 64 and then 16 bytes per step with SSE2 where the target has it, then 8
// bytes per step as one 64-bit word, then single bytes at the tail. Blocks and words are loaded through
// memcpy, so the input needs no alignment.
//
// The word steps compute a mask with the high bit set in every byte of the class. Only the lowest
// flagged byte in memory order is exact; bytes flagged above it may be false positives of the borrow
// in the subtraction and are never used.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvora::json::detail {

inline constexpr std::uint64_t low_bits = 0x0101010101010101ULL;
inline constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

inline std::uint64_t load_word(const char* bytes) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Index in memory order of the first flagged byte of a non-zero word mask.
inline std::size_t first_flagged_byte(std::uint64_t mask) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(mask)) / 8U;
    } else {
        return static_cast<std::size_t>(std::countl_zero(mask)) / 8U;
    }
}

// Flags the bytes below limit (at most 0x80); the first flagged byte is exact.
inline std::uint64_t bytes_below(std::uint64_t word, std::uint8_t limit) noexcept {
    return (word - low_bits * limit) & ~word & high_bits;
}

// Flags the bytes equal to value; the first flagged byte is exact.
inline std::uint64_t bytes_equal(std::uint64_t word, std::uint8_t value) noexcept {
    return bytes_below(word ^ (low_bits * value), 1);
}

#if defined(__SSE2__)
inline __m128i load_block(const char* bytes) noexcept {
    __m128i block;
    std::memcpy(&block, bytes, sizeof block);
    return block;
}

inline __m128i block_equal(__m128i block, char value) noexcept {
    return _mm_cmpeq_epi8(block, _mm_set1_epi8(value));
}

// 0xFF in each byte at most limit (compared unsigned).
inline __m128i block_at_most(__m128i block, char limit) noexcept {
    return _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(limit)), block);
}
#endif

// Bytes that end a plain run inside a JSON string literal, and exactly the bytes that quoting escapes:
// the double quote, the backslash and the control bytes below 0x20.
struct StringStop {
#if defined(__SSE2__)
    static __m128i block(__m128i bytes) noexcept {
        return _mm_or_si128(_mm_or_si128(block_equal(bytes, '"'), block_equal(bytes, '\\')),
                            block_at_most(bytes, 0x1F));
    }
#endif
    static std::uint64_t word(std::uint64_t bytes) noexcept {
        return bytes_equal(bytes, '"') | bytes_equal(bytes, '\\') | bytes_below(bytes, 0x20);
    }
    static bool byte(char c) noexcept {
        const auto value = static_cast<unsigned char>(c);
        return value == '"' || value == '\\' || value < 0x20U;
    }
};

// The first byte of class Class in [begin, end), or end.
template <class Class>
const char* find_first(const char* begin, const char* end) noexcept {
    const char* p = begin;
#if defined(__SSE2__)
    // Four blocks per step share one test; only the step that holds a byte of the class spells out
    // where.
    while (end - p >= 64) {
        const __m128i first = Class::block(load_block(p));
        const __m128i second = Class::block(load_block(p + 16));
        const __m128i third = Class::block(load_block(p + 32));
        const __m128i fourth = Class::block(load_block(p + 48));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(first, second), _mm_or_si128(third, fourth))) != 0) {
            const auto mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(first))) |
                              static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(second))) << 16U |
                              static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(third))) << 32U |
                              static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(fourth))) << 48U;
            return p + std::countr_zero(mask);
        }
        p += 64;
    }
    while (end - p >= 16) {
        const int mask = _mm_movemask_epi8(Class::block(load_block(p)));
        if (mask != 0) {
            return p + std::countr_zero(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (end - p >= 8) {
        const std::uint64_t mask = Class::word(load_word(p));
        if (mask != 0) {
            return p + first_flagged_byte(mask);
        }
        p += 8;
    }
    while (p != end && !Class::byte(*p)) {
        ++p;
    }
    return p;
}

// The closing quote of a string literal, searched from inside its body, or end when the literal is not
// terminated. A quote closes the literal unless an odd number of backslashes runs up to it. The C
// library's memchr, tuned for each processor, finds the quotes.
inline const char* find_closing_quote(const char* body, const char* end) noexcept {
    const char* p = body;
    while (true) {
        const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (found == nullptr) {
            return end;
        }
        const char* const quote = static_cast<const char*>(found);
        const char* backslashes = quote;
        while (backslashes != body && backslashes[-1] == '\\') {
            --backslashes;
        }
        if ((quote - backslashes) % 2 == 0) {
            return quote;
        }
        p = quote + 1;
    }
}

// The first byte in [begin, end) that is not ASCII, or end.
inline const char* skip_ascii(const char* begin, const char* end) noexcept {
    const char* p = begin;
#if defined(__SSE2__)
    while (end - p >= 16) {
        const int mask = _mm_movemask_epi8(load_block(p));  // the high bit of each byte
        if (mask != 0) {
            return p + std::countr_zero(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (end - p >= 8) {
        const std::uint64_t mask = load_word(p) & high_bits;
        if (mask != 0) {
            return p + first_flagged_byte(mask);
        }
        p += 8;
    }
    while (p != end && static_cast<unsigned char>(*p) < 0x80U) {
        ++p;
    }
    return p;
}

}  // namespace halvora::json::detail

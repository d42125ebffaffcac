/*
 * Builds repeatable benchmark inputs in memory: JSON translate frames and plain UTF-8 texts. The
 * frame builders start from a head that leaves the groups array open, append groups numbered from
 * 1, and close the array and object at the end. The text builders append whole sentences until the
 * target size is reached. Each builder starts its own generator from the same state, so the same
 * argument gives the same bytes on every call. Frames are put together by plain appends with no
 * escaping step, so changes to the fragments must keep them valid inside a JSON string.
 */
#include "frames.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace halvora::json::bench {

namespace {

// Deterministic and cheap; the figures must not depend on a seed that changes between runs.
class Lcg {
public:
    // Steps the state modulo 2^64 and returns a number from 0 to bound - 1. The shift drops the
    // low 33 bits, which repeat with short periods in a generator of this kind, and keeps the
    // upper 31. The bound must not be zero, as it is the divisor.
    std::size_t below(std::size_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33U) % bound);
    }

private:
    // Fixed starting state; changing it changes the generated inputs, and figures taken before and
    // after would no longer be comparable.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
};

// Fragments as they appear inside JSON string literals (escapes written out).
constexpr std::array<std::string_view, 24> fragments = {
    "The quick brown fox jumps over the lazy dog. ",
    "Please translate this paragraph carefully, keeping the formatting intact. ",
    "Revenue grew by 12% in the third quarter, driven by strong demand in Europe. ",
    "Section 4.2 describes the installation procedure in detail. ",
    "She said \\\"hello\\\" and left the room. ",
    "Line one\\nLine two\\n",
    "Path: C:\\\\Users\\\\example\\\\file.txt ",
    "Tab\\tseparated\\tvalues ",
    "Caf\\u00e9 au lait, s'il vous pla\\u00eet. ",
    "Gr\xC3\xBC\xC3\x9F"
    "e aus M\xC3\xBCnchen, sch\xC3\xB6ne Stra\xC3\x9F"
    "e. ",
    "D\xC3\xA9j\xC3\xA0 vu, na\xC3\xAFve fa\xC3\xA7"
    "ade, cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
    "e. ",
    "El ni\xC3\xB1o comi\xC3\xB3 una manzana y se fue a la monta\xC3\xB1"
    "a. ",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
    "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE7\xBF\xBB\xE8\xAF\x91\xE6\xB5\x8B\xE8\xAF\x95\xE3\x80\x82",
    "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\xAC\xB8\xEC\x9E\xA5\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4. ",
    "Emoji \xF0\x9F\x98\x80 and symbols \xE2\x82\xAC 100. ",
    "All systems operational; no further action is required at this time. ",
    "The committee will reconvene on Monday to review the remaining items. ",
    "Click \\\"Save\\\" to store your changes. ",
    "Temperature: 21 \xC2\xB0"
    "C, humidity 40%. ",
    "Warning: this operation cannot be undone. ",
    "Contact support@example.com for more information. ",
    "The results are summarised in Table 3 and Figure 7. ",
    "Thank you for your patience while we process your request. ",
};

// Writes one JSON string literal. The fragments go in as they are, and a count of zero gives an
// empty literal.
void append_text(std::string& frame, Lcg& random, std::size_t fragment_count) {
    frame += '"';
    for (std::size_t i = 0; i < fragment_count; ++i) {
        frame += fragments[random.below(fragments.size())];
    }
    frame += '"';
}

// The comma is left out for id 1 alone, so callers must number groups from 1 in order. Id 2, for
// instance, appends ,{"id":2,"text":"..."}.
void append_group(std::string& frame, std::size_t id, Lcg& random, std::size_t fragment_count) {
    if (id > 1) {
        frame += ',';
    }
    frame += R"({"id":)" + std::to_string(id) + R"(,"text":)";
    append_text(frame, random, fragment_count);
    frame += '}';
}

// Ends inside the open groups array; the caller must append ]} after the last group.
std::string frame_head() {
    return R"({"type":"translate","requestId":"r1","sourceLanguage":"en","targetLanguage":"de","groups":[)";
}

}  // namespace

// The size is tested before each group, so the result exceeds the target by at most one group and
// the closing two bytes. The extra 4096 bytes reserved cover that overshoot and spare a
// reallocation. A target no larger than the head gives a frame without groups.
std::string large_translate_frame(std::size_t target_bytes) {
    Lcg random;
    std::string frame = frame_head();
    frame.reserve(target_bytes + 4096);
    for (std::size_t id = 1; frame.size() < target_bytes; ++id) {
        // Draws 1 to 8 fragments, so no group has an empty text.
        append_group(frame, id, random, 1 + random.below(8));
    }
    frame += "]}";
    return frame;
}

// The size follows from the count here; a count of zero gives a valid frame with an empty array.
std::string small_groups_frame(std::size_t group_count) {
    Lcg random;
    std::string frame = frame_head();
    for (std::size_t id = 1; id <= group_count; ++id) {
        append_group(frame, id, random, 1);
    }
    frame += "]}";
    return frame;
}

std::string mostly_ascii_text(std::size_t target_bytes) {
    Lcg random;
    std::string text;
    text.reserve(target_bytes + 128);
    while (text.size() < target_bytes) {
        // About one draw in twenty adds the 13-byte accented phrase, the others the 45-byte ASCII
        // sentence. The overshoot is thus at most 44 bytes, within the 128 reserved.
        text += random.below(20) == 0 ? "na\xC3\xAFve caf\xC3\xA9 " : "The quick brown fox jumps over the lazy dog. ";
    }
    return text;
}

std::string cjk_heavy_text(std::size_t target_bytes) {
    static constexpr std::array<std::string_view, 4> sentences = {
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
        "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE7\xBF\xBB\xE8\xAF\x91\xE6\xB5\x8B\xE8\xAF\x95\xE3\x80\x82",
        "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\xAC\xB8\xEC\x9E\xA5\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4. ",
        "\xE7\xAC\xAC 3 \xE7\xAB\xA0\xEF\xBC\x9A\xE7\xB5\x90\xE6\x9E\x9C (2024) ",
    };
    Lcg random;
    std::string text;
    text.reserve(target_bytes + 128);
    while (text.size() < target_bytes) {
        // Whole sentences are appended, so the text may pass the target by part of a sentence but
        // does not end inside a multi-byte character.
        text += sentences[random.below(sentences.size())];
    }
    return text;
}

}  // namespace halvora::json::bench

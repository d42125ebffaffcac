#pragma once

#include <cstddef>
#include <string>

namespace halvora::json::bench {

// A translate frame of about target_bytes, with many groups whose texts mix ASCII, accented and CJK text
// and a few escapes, as a client sends for a long document.
std::string large_translate_frame(std::size_t target_bytes);

// A translate frame of group_count groups, each holding one short text.
std::string small_groups_frame(std::size_t group_count);

// Mostly-ASCII prose of about target_bytes with an accented letter now and then.
std::string mostly_ascii_text(std::size_t target_bytes);

// Text of about target_bytes that is mostly Chinese, Japanese and Korean, with some ASCII punctuation
// and spaces, as a CJK document is.
std::string cjk_heavy_text(std::size_t target_bytes);

}  // namespace halvora::json::bench

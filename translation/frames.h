#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "translation/translation_backend.h"

// The texts of the frames the worker writes, without the line feed. Strings go through json::quote,
// which throws json::Error for text that is not valid UTF-8.
namespace halvora::frames {

std::string hello(int protocol_version);
std::string health(int protocol_version);
std::string error(std::string_view request_id, std::string_view code);
std::string progress(std::string_view request_id, std::size_t completed, std::size_t total);
std::string result(std::string_view request_id, const std::vector<TranslationGroup>& groups,
                   std::string_view compute_provider);
std::string cancelled(std::string_view request_id);

}  // namespace halvora::frames

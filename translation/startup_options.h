#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "translation/translation_backend.h"

namespace halvora {

// The command line of verbator, parsed and validated. Every refusal is thrown as json::Error.
struct StartupOptions {
    bool fixture = false;
    bool cpu_fallback = false;
    // "--sentence-split=" was given; it sets ctranslate2_options.sentence_split and belongs to the
    // ctranslate2 engines only.
    bool sentence_split_given = false;
    std::string engine = "ctranslate2";
    std::string prompt_template;
    std::unordered_map<std::string, std::string> language_code_map;
    FixtureOptions fixture_options;
    CTranslate2BackendOptions ctranslate2_options;
};

// First pass: the value of the one "--log-path=" argument, empty when there is none. Refuses an empty
// value and a second occurrence.
std::string read_log_path(int argc, char** argv);

// Second pass: every argument but argv[0] applied in order, then the combination validated.
StartupOptions parse_options(int argc, char** argv);

// A decimal value from 0 to 2147483647; leading zeros and "-0" are accepted, signs, spaces and units not.
int parse_nonnegative_integer(std::string_view text);

// Adds "key=value" (split at the first '='; neither part empty) to map; refuses a key already there.
void parse_language_mapping(std::string_view text, std::unordered_map<std::string, std::string>& map);

// Whether text holds placeholder (written as "{name}") as one brace-delimited segment.
bool contains_prompt_placeholder(std::string_view text, std::string_view placeholder);

}  // namespace halvora

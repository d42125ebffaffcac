/*
 * Reads argv in two separate scans. The log path scan looks at one option and ignores the others,
 * so it gets through a command line that the full scan would refuse. The full scan first applies
 * each argument to a StartupOptions, then picks engine or fixture mode from the filled fields and
 * checks the combination. Because the checks wait until the loop is over, the order of the
 * arguments does not affect them.
 */
#include "translation/startup_options.h"

#include <charconv>
#include <cstdint>

#include "json/json.h"

namespace halvora {
namespace {

constexpr std::string_view log_path_option = "--log-path=";

void refuse_unless(bool condition) {
    if (!condition) {
        throw json::Error{};
    }
}

// Writes value only on a match, and what it writes is a view into argument, not a copy. The rest
// may be empty: "--model-path=" matches and yields "", so callers that need text must check for
// it.
bool take_prefixed(std::string_view argument, std::string_view prefix, std::string_view& value) {
    if (!argument.starts_with(prefix)) {
        return false;
    }
    value = argument.substr(prefix.size());
    return true;
}

// Applies one argument; returns whether it was one of the fixture options.
bool apply_argument(std::string_view argument, StartupOptions& options) {
    // Plain assignments let the last occurrence win, while the two language maps gather entries
    // over repeated arguments.
    CTranslate2BackendOptions& engine_options = options.ctranslate2_options;
    std::string_view value;
    if (argument == "--fixture") {
        options.fixture = true;
        return true;
    }
    if (argument == "--fixture-fail") {
        options.fixture_options.fail = true;
        return true;
    }
    if (argument == "--fixture-ignore-cancellation") {
        options.fixture_options.ignore_cancellation = true;
        return true;
    }
    if (argument == "--fixture-hold-until-cancel") {
        options.fixture_options.hold_until_cancel = true;
        return true;
    }
    if (take_prefixed(argument, "--fixture-delay-ms=", value)) {
        options.fixture_options.delay_ms = parse_nonnegative_integer(value);
        return true;
    }
    if (take_prefixed(argument, "--fixture-protocol-version=", value)) {
        options.fixture_options.protocol_version = parse_nonnegative_integer(value);
        return true;
    }
    // This branch keeps the option from reaching the final else, which refuses unknown arguments.
    // The value is dropped here because read_log_path checks it.
    if (take_prefixed(argument, log_path_option, value)) {
        // Taken by the first pass.
    } else if (take_prefixed(argument, "--model-path=", value)) {
        engine_options.model_path = value;
    } else if (take_prefixed(argument, "--tokenizer-path=", value)) {
        engine_options.tokenizer_path = value;
    } else if (take_prefixed(argument, "--language-map=", value)) {
        parse_language_mapping(value, engine_options.language_map);
    } else if (take_prefixed(argument, "--language-code-map=", value)) {
        parse_language_mapping(value, options.language_code_map);
    } else if (take_prefixed(argument, "--prompt-template=", value)) {
        // With an empty value refused here, an empty prompt_template later on can only mean that
        // the option was not given.
        refuse_unless(!value.empty());
        options.prompt_template = value;
    } else if (take_prefixed(argument, "--compute-provider=", value)) {
        refuse_unless(value == "cpu" || value == "cuda" || value == "vulkan");
        engine_options.compute_provider = value;
    } else if (argument == "--cpu-fallback") {
        options.cpu_fallback = true;
    } else if (take_prefixed(argument, "--engine=", value)) {
        refuse_unless(value == "ctranslate2" || value == "ctranslate2-t5" || value == "llama-cpp");
        options.engine = value;
    } else if (take_prefixed(argument, "--sentence-split=", value)) {
        refuse_unless(value == "on" || value == "off");
        engine_options.sentence_split = value == "on";
        // "on" equals the default, so sentence_split alone cannot show whether the option was
        // given; validation needs this flag to tell.
        options.sentence_split_given = true;
    } else {
        throw json::Error{};
    }
    return false;
}

// Decides the mode by content, not by which arguments appeared. Engine, compute provider, CPU
// fallback and sentence split do not count, so "--engine=llama-cpp" alone still leads to the
// fixture checks. An empty "--model-path=" looks the same as a missing one.
bool has_engine_options(const StartupOptions& options) {
    const CTranslate2BackendOptions& engine_options = options.ctranslate2_options;
    return !engine_options.model_path.empty() || !engine_options.tokenizer_path.empty() ||
           !engine_options.language_map.empty() || !options.language_code_map.empty() ||
           !options.prompt_template.empty();
}

// Reached when no engine option left a value, so an empty command line is refused here for lack of
// "--fixture". Engine and provider may still be named, but must fit each other as in engine mode.
void validate_fixture_mode(const StartupOptions& options) {
    const std::string& provider = options.ctranslate2_options.compute_provider;
    refuse_unless(options.fixture);
    refuse_unless(!options.cpu_fallback && !options.sentence_split_given);
    if (options.engine == "llama-cpp") {
        refuse_unless(provider != "cuda");
    } else {
        refuse_unless(provider != "vulkan");
    }
}

void validate_engine_mode(const StartupOptions& options, bool any_fixture_option) {
    const CTranslate2BackendOptions& engine_options = options.ctranslate2_options;
    const std::string& provider = engine_options.compute_provider;
    refuse_unless(!any_fixture_option);
    // The provider defaults to "cpu", so "--cpu-fallback" passes without a provider option and is
    // refused together with "cuda" or "vulkan".
    refuse_unless(!options.cpu_fallback || provider == "cpu");
    if (options.engine == "llama-cpp") {
        const std::string& prompt = options.prompt_template;
        // The template is optional, but one that is given must name both the source text and the
        // target language, each under either of two spellings.
        if (!prompt.empty()) {
            refuse_unless(contains_prompt_placeholder(prompt, "{source}") ||
                          contains_prompt_placeholder(prompt, "{input}"));
            refuse_unless(contains_prompt_placeholder(prompt, "{target_language}") ||
                          contains_prompt_placeholder(prompt, "{target}"));
        }
        refuse_unless(provider != "cuda");
        refuse_unless(engine_options.tokenizer_path.empty() && !options.sentence_split_given);
        refuse_unless(!engine_options.model_path.empty() && !engine_options.language_map.empty());
    } else {
        refuse_unless(options.prompt_template.empty() && options.language_code_map.empty());
        refuse_unless(provider != "vulkan");
        refuse_unless(!engine_options.model_path.empty() && !engine_options.tokenizer_path.empty() &&
                      !engine_options.language_map.empty());
    }
}

}  // namespace

std::string read_log_path(int argc, char** argv) {
    std::string path;
    bool taken = false;
    for (int index = 1; index < argc; ++index) {
        std::string_view value;
        if (take_prefixed(argv[index], log_path_option, value)) {
            refuse_unless(!value.empty() && !taken);
            path = value;
            taken = true;
        }
    }
    return path;
}

StartupOptions parse_options(int argc, char** argv) {
    StartupOptions options;
    bool any_fixture_option = false;
    for (int index = 1; index < argc; ++index) {
        // The call stands left of || on purpose: with the operands swapped, short-circuiting would
        // skip every argument after the first fixture option.
        any_fixture_option = apply_argument(argv[index], options) || any_fixture_option;
    }
    if (has_engine_options(options)) {
        validate_engine_mode(options, any_fixture_option);
    } else {
        validate_fixture_mode(options);
    }
    return options;
}

int parse_nonnegative_integer(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value, 10);
    // Each test catches a different input: "" and "2147483648" set error, "12ms" stops with rest
    // before end, and "-5" parses but is below zero. A leading "+" is an error too, since
    // from_chars does not accept it.
    refuse_unless(error == std::errc{} && rest == end && value >= 0);
    return value;
}

void parse_language_mapping(std::string_view text, std::unordered_map<std::string, std::string>& map) {
    const std::size_t separator = text.find('=');
    // For "en=" the separator is 2 and the size 3, so the value is empty and the text is refused;
    // "=x" fails on separator 0. "en=a=b" passes as key "en" with value "a=b".
    refuse_unless(separator != std::string_view::npos && separator != 0 && separator + 1 != text.size());
    const bool inserted =
        map.emplace(std::string(text.substr(0, separator)), std::string(text.substr(separator + 1))).second;
    refuse_unless(inserted);
}

bool contains_prompt_placeholder(std::string_view text, std::string_view placeholder) {
    if (placeholder.size() < 2 || placeholder.front() != '{' || placeholder.back() != '}') {
        return false;
    }
    // Compares whole segments, each running from a '{' to the next '}'. In "{{source}}" the first
    // segment is "{source", which differs from "source", and no '{' follows the closing brace, so
    // the result is false.
    const std::string_view name = placeholder.substr(1, placeholder.size() - 2);
    std::size_t position = 0;
    while ((position = text.find('{', position)) != std::string_view::npos) {
        const std::size_t close = text.find('}', position + 1);
        // Without a '}' after this '{' there is none after a later one either, so the search can
        // end.
        if (close == std::string_view::npos) {
            return false;
        }
        if (text.substr(position + 1, close - position - 1) == name) {
            return true;
        }
        position = close + 1;
    }
    return false;
}

}  // namespace halvora

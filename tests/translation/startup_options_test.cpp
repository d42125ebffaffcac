/*
 * Checks how a command line becomes StartupOptions and which combinations of options are refused.
 * Arguments lays strings out as main would receive them, parse runs parse_options on that, and
 * accepted reduces the outcome to true or false for the large table. The number, mapping and
 * placeholder helpers are tested directly first. Reading the log path is a separate pass over the
 * same arguments, with looser rules about unknown options and stricter ones about repeats.
 */
#include "translation/startup_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "json/json.h"

namespace halvora {
namespace {

// Owns the strings and the pointer array that points into them. An object has to stay alive as
// long as its argv() is in use, and a copy would still point into the strings of the original.
struct Arguments {
    explicit Arguments(const std::vector<std::string>& list) {
        storage.reserve(list.size() + 1);
        // Fills argv[0], where a program finds its own name, so an empty list still gives an argc
        // of 1.
        storage.emplace_back("verbator");
        for (const std::string& argument : list) {
            storage.push_back(argument);
        }
        // The pointers are taken in a second loop, once storage has stopped growing. A
        // reallocation during the first loop would move the strings and leave earlier pointers
        // dangling.
        for (std::string& argument : storage) {
            pointers.push_back(argument.data());
        }
        // The C and C++ standards promise a null pointer at argv[argc]. argc() counts storage, so
        // this entry is not included.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage.size()); }
    char** argv() { return pointers.data(); }

    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

// The arguments are destroyed on return while the tests read the options afterwards, so
// StartupOptions must not refer into argv.
StartupOptions parse(std::vector<std::string> list) {
    Arguments arguments(list);
    return parse_options(arguments.argc(), arguments.argv());
}

// Just json::Error counts as a refusal. Another exception type escapes from here and fails the
// test instead of passing for a rejected command line.
bool accepted(std::vector<std::string> list) {
    try {
        parse(std::move(list));
        return true;
    } catch (const json::Error&) {
        return false;
    }
}

TEST(ParseNonnegativeInteger, AcceptsPlainDecimalsUpToTheInt32Maximum) {
    EXPECT_EQ(parse_nonnegative_integer("0"), 0);
    // Leading zeros do not switch to octal.
    EXPECT_EQ(parse_nonnegative_integer("007"), 7);
    // The rule is about the value, not the sign: "-0" passes because it is 0, while "-1" is
    // refused below.
    EXPECT_EQ(parse_nonnegative_integer("-0"), 0);
    EXPECT_EQ(parse_nonnegative_integer("2147483647"), 2147483647);
    // The whole string has to be the number, so a unit, a space on either side or a fraction is
    // refused rather than cut off. 2147483648 is one above the largest int32.
    for (const char* refused : {"", "-", "2147483648", "-1", "+5", "5ms", " 5", "5 ", "0x10", "1.5"}) {
        EXPECT_THROW(parse_nonnegative_integer(refused), json::Error) << '"' << refused << '"';
    }
}

TEST(ParseLanguageMapping, SplitsAtTheFirstEqualsSignAndRefusesRepeatedKeys) {
    std::unordered_map<std::string, std::string> map;
    parse_language_mapping("en=eng_Latn", map);
    // The key ends at the first equals sign, so this stores "a=b" under "x".
    parse_language_mapping("x=a=b", map);
    EXPECT_EQ(map, (std::unordered_map<std::string, std::string>{{"en", "eng_Latn"}, {"x", "a=b"}}));
    // The map still holds the two entries from above, which is why "en=other" fails: its form is
    // valid, but "en" is taken.
    for (const char* refused : {"", "en", "=eng", "en=", "en=other"}) {
        EXPECT_THROW(parse_language_mapping(refused, map), json::Error) << '"' << refused << '"';
    }
    // Refused mappings must not leave an entry behind, not even "en=" with its usable key.
    EXPECT_EQ(map.size(), 2u);
}

struct PlaceholderCase {
    const char* text;
    const char* placeholder;
    bool contained;
};

TEST(ContainsPromptPlaceholder, MatchesWholeBraceSegmentsOnly) {
    // A plain substring search would find "{source}" inside "{{source}}" and "source" inside
    // "{source}", and both must be false. Read from an opening brace to the next closing one, the
    // doubled form gives "{{source}", which differs from the placeholder. An unclosed brace gives
    // no segment at all.
    const PlaceholderCase cases[] = {
        {"Translate {input} to {target}", "{input}", true},
        {"Translate {input} to {target}", "{target}", true},
        {"{source}", "{source}", true},
        {"{a} {b}{source}", "{source}", true},
        {"Translate {{source}}", "{source}", false},
        {"Translate { source }", "{source}", false},
        {"Translate {source", "{source}", false},
        {"Translate {other} {source", "{source}", false},
        {"Translate source", "{source}", false},
        {"{target_language}", "{target}", false},
        {"{}", "{}", true},
        {"{source}", "source", false},
        {"{source}", "{", false},
        {"", "{source}", false},
    };
    for (const PlaceholderCase& test : cases) {
        EXPECT_EQ(contains_prompt_placeholder(test.text, test.placeholder), test.contained)
            << test.text << " / " << test.placeholder;
    }
}

TEST(ParseOptions, FixtureModeFillsTheFixtureOptions) {
    // A repeated option is no error here, and the later value wins: the delay goes from 25 to 30.
    // The empty model path passes although the table below refuses "--model-path=/m" in fixture
    // mode.
    const StartupOptions options =
        parse({"--fixture", "--fixture-delay-ms=25", "--fixture-fail", "--fixture-ignore-cancellation",
               "--fixture-hold-until-cancel", "--fixture-protocol-version=0", "--log-path=/x", "--fixture",
               "--fixture-delay-ms=30", "--compute-provider=cuda", "--model-path="});
    EXPECT_TRUE(options.fixture);
    EXPECT_EQ(options.fixture_options.delay_ms, 30);
    EXPECT_TRUE(options.fixture_options.fail);
    EXPECT_TRUE(options.fixture_options.ignore_cancellation);
    EXPECT_TRUE(options.fixture_options.hold_until_cancel);
    EXPECT_EQ(options.fixture_options.protocol_version, 0);
    EXPECT_EQ(options.ctranslate2_options.compute_provider, "cuda");
}

TEST(ParseOptions, EngineModeFillsTheEngineOptions) {
    // The option name ends at the first equals sign, so "--language-map=en=eng" carries the value
    // "en=eng", which is then split again into key and value. Repeating the option adds entries
    // instead of replacing them.
    const StartupOptions options =
        parse({"--engine=ctranslate2-t5", "--model-path=/m", "--tokenizer-path=/t", "--language-map=en=eng",
               "--language-map=de=deu", "--compute-provider=cpu", "--cpu-fallback"});
    EXPECT_FALSE(options.fixture);
    EXPECT_TRUE(options.cpu_fallback);
    EXPECT_EQ(options.engine, "ctranslate2-t5");
    EXPECT_EQ(options.ctranslate2_options.model_path, "/m");
    EXPECT_EQ(options.ctranslate2_options.tokenizer_path, "/t");
    EXPECT_EQ(options.ctranslate2_options.language_map.size(), 2u);

    const StartupOptions defaults = parse({"--model-path=/m", "--tokenizer-path=/t", "--language-map=en=eng"});
    EXPECT_EQ(defaults.engine, "ctranslate2");
    EXPECT_EQ(defaults.ctranslate2_options.compute_provider, "cpu");
    EXPECT_TRUE(defaults.ctranslate2_options.sentence_split);
    // Both values follow an earlier "on", so the "off" round shows that the last one wins, and
    // that it overrides the default of true.
    for (const auto& [value, split] : {std::pair{"off", false}, std::pair{"on", true}}) {
        const StartupOptions chosen = parse({"--model-path=/m", "--tokenizer-path=/t", "--language-map=en=eng",
                                             "--sentence-split=on", std::string("--sentence-split=") + value});
        EXPECT_EQ(chosen.ctranslate2_options.sentence_split, split) << value;
    }
    // Engine mode leaves the fixture options at their defaults, and this default is 1, not 0.
    EXPECT_EQ(defaults.fixture_options.protocol_version, 1);
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    bool accepted;
};

// The smallest accepted command line for the default engine: the table drops these options one at
// a time and expects a refusal each time.
const std::vector<std::string> ctranslate2_engine{"--model-path=/m", "--tokenizer-path=/t", "--language-map=en=eng"};
// Has no tokenizer path, because llama-cpp refuses that option.
const std::vector<std::string> llama_engine{"--engine=llama-cpp", "--model-path=/m", "--language-map=en=eng"};

// Takes base by value, so the shared lists stay as they are. The extra options go last, which
// makes "--language-map=en=other" the repeated key and not the first one.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& extra) {
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
}

// Compute providers depend on the engine, in fixture mode too: cuda goes with the CTranslate2
// engines and vulkan with llama-cpp. Without --engine the rules of ctranslate2 apply, so
// "--fixture --compute-provider=vulkan" is refused until llama-cpp is named. --cpu-fallback needs
// engine mode and is refused together with cuda.
TEST(ParseOptions, AppliesEveryValidationRule) {
    // A prompt template has to name both the text, as {input} or {source}, and the target, as
    // {target} or {target_language}, so "Say {source}" fails for want of a target. The values of
    // --sentence-split are compared exactly: "OFF" and "off " are refused. That option belongs to
    // the CTranslate2 engines in engine mode, so even "on", their default, is refused elsewhere.
    const CommandLineCase cases[] = {
        // Fixture mode.
        {{}, false},
        {{"--fixture"}, true},
        {{"--fixture-fail"}, false},
        {{"--fixture", "--cpu-fallback"}, false},
        {{"--fixture", "--compute-provider=vulkan"}, false},
        {{"--fixture", "--engine=llama-cpp", "--compute-provider=vulkan"}, true},
        {{"--fixture", "--engine=llama-cpp", "--compute-provider=cuda"}, false},
        {{"--fixture", "--engine=ctranslate2-t5", "--compute-provider=cuda"}, true},
        {{"--fixture", "--model-path=/m"}, false},
        {{"--fixture=1"}, false},
        {{"--fixture", "--fixture-delay-ms"}, false},
        {{"--fixture", "--fixture-delay-ms="}, false},
        {{"--fixture", "--fixture-delay-ms=2147483648"}, false},
        {{"--fixture", "--fixture-delay-ms=2147483647"}, true},
        {{"--fixture", "--fixture-protocol-version=-1"}, false},
        {{"--fixture", "--verbose"}, false},
        {{"--fixture", "fixture"}, false},
        {{"--fixture", "--compute-provider=gpu"}, false},
        {{"--fixture", "--engine=onnx"}, false},
        {{"--fixture", "--prompt-template="}, false},
        {{"--fixture", "--log-path=/a"}, true},
        {{"--fixture", "--sentence-split=on"}, false},
        {{"--sentence-split=off"}, false},
        // Engine mode, CTranslate2 engines.
        {ctranslate2_engine, true},
        {{"--tokenizer-path=/t", "--language-map=en=eng"}, false},
        {{"--model-path=/m", "--language-map=en=eng"}, false},
        {{"--model-path=/m", "--tokenizer-path=/t"}, false},
        {with(ctranslate2_engine, {"--engine=ctranslate2-t5", "--compute-provider=cuda"}), true},
        {with(ctranslate2_engine, {"--prompt-template={input}"}), false},
        {with(ctranslate2_engine, {"--language-code-map=en=en"}), false},
        {with(ctranslate2_engine, {"--compute-provider=vulkan"}), false},
        {with(ctranslate2_engine, {"--cpu-fallback"}), true},
        {with(ctranslate2_engine, {"--cpu-fallback", "--compute-provider=cuda"}), false},
        {with(ctranslate2_engine, {"--fixture"}), false},
        {with(ctranslate2_engine, {"--fixture-delay-ms=0"}), false},
        {with(ctranslate2_engine, {"--language-map=en=other"}), false},
        {with(ctranslate2_engine, {"--language-map=noequals"}), false},
        {with(ctranslate2_engine, {"--sentence-split=off"}), true},
        {with(ctranslate2_engine, {"--engine=ctranslate2-t5", "--sentence-split=on"}), true},
        {with(ctranslate2_engine, {"--sentence-split="}), false},
        {with(ctranslate2_engine, {"--sentence-split=yes"}), false},
        {with(ctranslate2_engine, {"--sentence-split=OFF"}), false},
        {with(ctranslate2_engine, {"--sentence-split=off "}), false},
        {with(ctranslate2_engine, {"--sentence-split"}), false},
        // Engine mode, llama-cpp.
        {llama_engine, true},
        {with(llama_engine, {"--language-code-map=en=en"}), true},
        {with(llama_engine, {"--language-code-map=en=a", "--language-code-map=en=b"}), false},
        {with(llama_engine, {"--prompt-template=Say {input} in {target}"}), true},
        {with(llama_engine, {"--prompt-template={source} into {target_language}"}), true},
        {with(llama_engine, {"--prompt-template=Say {source}"}), false},
        {with(llama_engine, {"--prompt-template=Say {{source}} in {{target}}"}), false},
        {with(llama_engine, {"--prompt-template=Say { source } in { target }"}), false},
        {with(llama_engine, {"--compute-provider=vulkan"}), true},
        {with(llama_engine, {"--compute-provider=cuda"}), false},
        {with(llama_engine, {"--tokenizer-path=/t"}), false},
        {with(llama_engine, {"--sentence-split=on"}), false},
        {{"--engine=llama-cpp", "--model-path=/m"}, false},
        {{"--engine=llama-cpp", "--language-map=en=eng"}, false},
    };
    for (const CommandLineCase& test : cases) {
        std::string shown;
        for (const std::string& argument : test.arguments) {
            // Rows have no names, so the joined command line identifies the one that failed.
            shown += argument + ' ';
        }
        EXPECT_EQ(accepted(test.arguments), test.accepted) << shown;
    }
}

TEST(ReadLogPath, TakesTheOnlyLogPathAndRefusesEmptyOrRepeatedOnes) {
    Arguments none({"--fixture"});
    // An empty result stands for no path given, so an explicit empty path has to throw instead of
    // looking the same.
    EXPECT_EQ(read_log_path(none.argc(), none.argv()), "");
    // The unknown "--bogus" is passed over, whereas parse_options refuses unknown options such as
    // "--verbose".
    Arguments one({"--fixture", "--log-path=/tmp/a.log", "--bogus"});
    EXPECT_EQ(read_log_path(one.argc(), one.argv()), "/tmp/a.log");
    Arguments empty({"--log-path="});
    EXPECT_THROW(read_log_path(empty.argc(), empty.argv()), json::Error);
    // Even two equal paths are refused, while parse_options lets the later value win for options
    // such as the fixture delay.
    Arguments twice({"--log-path=/a", "--log-path=/a"});
    EXPECT_THROW(read_log_path(twice.argc(), twice.argv()), json::Error);
}

}  // namespace
}  // namespace halvora

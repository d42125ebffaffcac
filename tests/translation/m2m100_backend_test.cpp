// The adapter with its engine call replaced by a script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "adapter_test_support.h"
#include "translation/ctranslate2_backend.h"

namespace halvora {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using translation_test::ScriptedEngine;

const std::string tokenizer_path = translation_test::models_dir + "/m2m100-copy/sentencepiece.model";

// The script is passed by reference because tests read the recorded sources and prefixes from it
// after translating.
std::unique_ptr<TranslationBackend> scripted_backend(std::unordered_map<std::string, std::string> languages,
                                                     ScriptedEngine& script) {
    return translation_test::scripted_adapter(create_m2m100_backend, tokenizer_path, std::move(languages), script);
}

// An engine that copies the source pieces behind the forced prefix, as the copy model does.
std::vector<std::string> copy_behind_prefix(const std::vector<std::string>& source,
                                            const std::vector<std::string>& prefix) {
    std::vector<std::string> output = prefix;
    // Drops the last two source entries, the end token and the source language token. A source of
    // a, b, "</s>", "__en__" with prefix "__de__" gives "__de__", a, b. The source must hold at
    // least two entries.
    output.insert(output.end(), source.begin(), source.end() - 2);
    return output;
}

// Holds a second copy of the tokenizer, loaded from the same model as the adapter's, so expected
// pieces are computed rather than written out. GoogleTest builds a new fixture for each test, so
// no recorded calls carry over.
class M2m100BackendTest : public ::testing::Test {
protected:
    M2m100BackendTest() {
        if (!tokenizer.Load(tokenizer_path).ok()) {
            // Throws because fatal assertions cannot be used in a constructor.
            throw std::runtime_error("tokenizer does not load");
        }
        script.hypothesis = copy_behind_prefix;
    }

    std::vector<std::string> pieces(const std::string& text) const {
        return translation_test::pieces_of(tokenizer, text);
    }

    sentencepiece::SentencePieceProcessor tokenizer;
    ScriptedEngine script;
    // Keys are the codes used in requests, values the names placed inside the language tokens:
    // "de-DE" maps to "de" and so becomes "__de__".
    const std::unordered_map<std::string, std::string> languages{{"en", "en"}, {"de-DE", "de"}, {"fr", "fr"}};
};

TEST_F(M2m100BackendTest, SendsPiecesEndTokenAndSourceLanguageTokenWithTheTargetLanguagePrefix) {
    const auto backend = scripted_backend(languages, script);
    const TranslationRequest request{"r", "en", "de-DE", {{4, "Hello world."}, {-2, "Good morning"}}};
    const std::vector<TranslationGroup> result = translation_test::translate_all(*backend, request);

    std::vector<std::string> first = pieces("Hello world.");
    ASSERT_FALSE(first.empty());
    // The order matters: text pieces, then the end token, then the source language token.
    first.insert(first.end(), {"</s>", "__en__"});
    ASSERT_EQ(script.sources.size(), 2U);
    EXPECT_EQ(script.sources[0], first);
    EXPECT_THAT(script.prefixes, ElementsAre(ElementsAre("__de__"), ElementsAre("__de__")));
    // The scripted engine copies its source, so getting the input back shows that the "__de__"
    // prefix was stripped before the pieces were joined into text.
    EXPECT_THAT(translation_test::texts_of(result), ElementsAre("Hello world.", "Good morning"));
    EXPECT_EQ(result[0].id, 4);
    EXPECT_EQ(result[1].id, -2);
}

TEST_F(M2m100BackendTest, EverySentenceCarriesTheLanguageTokensAndBlankGroupsNeverReachTheEngine) {
    const auto backend = scripted_backend(languages, script);
    const std::vector<TranslationGroup> result =
        translation_test::translate_all(*backend,
                                        {"r", "fr", "en", {{1, ""}, {2, "Hello world. Good morning"}, {3, " \r\n\t"}}});

    // The second group is split into two sentences, and each is sent as a source of its own with
    // its own pair of closing tokens.
    std::vector<std::string> first = pieces("Hello world.");
    std::vector<std::string> second = pieces("Good morning");
    for (std::vector<std::string>* sentence : {&first, &second}) {
        sentence->insert(sentence->end(), {"</s>", "__fr__"});
    }
    // The order in which sentences reach the engine is left open here. The prefixes are identical,
    // so their check needs no such freedom.
    EXPECT_THAT(script.sources, UnorderedElementsAre(first, second));
    EXPECT_THAT(script.prefixes, ElementsAre(ElementsAre("__en__"), ElementsAre("__en__")));
    // Blank groups come back exactly as given, whitespace included, and the two sentences are
    // joined again with their space.
    EXPECT_THAT(translation_test::texts_of(result), ElementsAre("", "Hello world. Good morning", " \r\n\t"));
}

// Equal source and target languages are not a shortcut: the text still goes through the engine,
// with "__fr__" as both source token and prefix.
TEST_F(M2m100BackendTest, TranslatesIntoTheSourceLanguageLikeAnyOther) {
    const auto backend = scripted_backend(languages, script);
    const std::vector<TranslationGroup> result =
        translation_test::translate_all(*backend, {"r", "fr", "fr", {{1, "Bonjour"}}});
    EXPECT_THAT(translation_test::texts_of(result), ElementsAre("Bonjour"));
    EXPECT_EQ(script.sources.at(0).back(), "__fr__");
    EXPECT_THAT(script.prefixes, ElementsAre(ElementsAre("__fr__")));
}

TEST_F(M2m100BackendTest, RejectsUnmappedLanguagesBeforeAnyEngineCallOrProgress) {
    // Three ways to miss the map: "it" is absent as a source, "de" occurs only as a value and not
    // as a key, and "EN" differs from "en" in case.
    for (const auto& [source, target] : {std::pair{"it", "de-DE"}, std::pair{"en", "de"}, std::pair{"EN", "fr"}}) {
        SCOPED_TRACE(std::string(source) + " to " + target);
        const auto backend = scripted_backend(languages, script);
        std::size_t progress_calls = 0;
        EXPECT_EQ(translation_test::failure_of(*backend, {"r", source, target, {{1, "Hello"}}}, &progress_calls),
                  TranslationFailureReason::unsupported_language);
        EXPECT_EQ(progress_calls, 0U);
        EXPECT_TRUE(script.sources.empty());
    }
}

TEST_F(M2m100BackendTest, RejectsOutputsThatDoNotStartWithTheTargetLanguageToken) {
    const std::vector<std::string> hello = pieces("Hallo");
    struct Case {
        const char* name;
        std::vector<std::string> output;
        TranslationFailureReason reason;
    };
    // Builds a well-formed output in the wrong language; the next one has the right token, but at
    // the end instead of the start.
    std::vector<std::string> french = {"__fr__"};
    french.insert(french.end(), hello.begin(), hello.end());
    std::vector<std::string> late = hello;
    late.emplace_back("__de__");
    const Case cases[] = {
        {"another language", french, TranslationFailureReason::target_language_token_missing},
        {"token later", late, TranslationFailureReason::target_language_token_missing},
        {"nothing", {}, TranslationFailureReason::target_language_token_missing},
        {"token only", {"__de__"}, TranslationFailureReason::empty_translation},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The answer ignores source and prefix, so the outcome depends on the case's output alone.
        // It is replaced on every pass because the fixture's script is shared by all cases.
        script.hypothesis = [&test](const auto&, const auto&) { return test.output; };
        const auto backend = scripted_backend(languages, script);
        EXPECT_EQ(translation_test::failure_of(*backend, {"r", "en", "de-DE", {{1, "Hello"}}}), test.reason);
    }
}

// An engine that answers every source with a result that has no hypotheses.
std::vector<ctranslate2::TranslationResult> no_hypotheses(const TokenBatch& source, const TokenBatch& /*prefix*/) {
    // Returns one result per source, so the count matches and only the hypotheses are lacking.
    return std::vector<ctranslate2::TranslationResult>(source.size());
}

TEST_F(M2m100BackendTest, AResultWithoutHypothesesIsNotConverted) {
    const auto backend =
        create_m2m100_backend(translation_test::adapter_options(tokenizer_path, languages), no_hypotheses);
    try {
        translation_test::translate_all(*backend, {"r", "en", "fr", {{1, "Hello"}}});
        ADD_FAILURE() << "translate returned";
    } catch (const std::runtime_error& error) {
        // The exact message is compared, so an exception replaced or reworded on its way through
        // the adapter would fail the test.
        EXPECT_STREQ(error.what(), "This result is empty");
    }
}

TEST(M2m100BackendFactory, AMissingTokenizerFailsTheLoad) {
    try {
        // No engine function is passed, and the failure is expected from the factory, before any
        // translation is requested.
        create_m2m100_backend(
            translation_test::adapter_options(translation_test::models_dir + "/missing.model", {{"en", "en"}}));
        ADD_FAILURE() << "the backend was built";
    } catch (const TranslationFailed& failure) {
        EXPECT_EQ(failure.reason, TranslationFailureReason::tokenizer_load_failed);
    }
}

}  // namespace
}  // namespace halvora

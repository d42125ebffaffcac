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

// The adapter and the test class load the same model, so expected pieces and the pieces sent to
// the engine come from one vocabulary.
const std::string tokenizer_path = translation_test::models_dir + "/t5-copy/sentencepiece.model";

// The script stays with the caller, which sets the answers beforehand and reads the recorded
// sources and prefixes afterwards.
std::unique_ptr<TranslationBackend> scripted_backend(std::unordered_map<std::string, std::string> languages,
                                                     ScriptedEngine& script) {
    return translation_test::scripted_adapter(create_t5_backend, tokenizer_path, std::move(languages), script);
}

// Keeps a tokenizer of its own to work out expected tokens, next to the script that stands in for
// the engine. GoogleTest creates a new object per test, so recorded calls do not carry over.
class T5BackendTest : public ::testing::Test {
protected:
    T5BackendTest() {
        // The ASSERT macros return from the enclosing function and cannot be used in a
        // constructor, so a failed load is reported by throwing.
        if (!tokenizer.Load(tokenizer_path).ok()) {
            throw std::runtime_error("tokenizer does not load");
        }
    }

    std::vector<std::string> pieces(const std::string& text) const {
        return translation_test::pieces_of(tokenizer, text);
    }

    // Runs one group through a backend whose engine answers with output.
    std::string translated(const std::vector<std::string>& output) {
        // Refers to output, so this answer is valid until the method returns. Another call sets a
        // new one.
        script.hypothesis = [&output](const auto&, const auto&) { return output; };
        const auto backend = scripted_backend(languages, script);
        return translation_test::translate_all(*backend, {"r", "en", "de", {{1, "Hello"}}}).at(0).text;
    }

    sentencepiece::SentencePieceProcessor tokenizer;
    ScriptedEngine script;
    // "pt-BR" maps to a different code to show that the prompt marker uses the mapped value. "en"
    // is left out, which makes it an unsupported target.
    const std::unordered_map<std::string, std::string> languages{{"de", "de"}, {"pt-BR", "pt"}};
};

TEST_F(T5BackendTest, SendsEverySentenceAsAMarkedPromptWithTheEndTokenAndWithoutAPrefix) {
    // Group 7 holds two sentences and so makes two engine inputs. Both get this answer, and the
    // two spaces between the originals return between the translations. Groups 8 and 9 are blank
    // and come back unchanged without an engine input.
    script.hypothesis = [this](const auto&, const auto&) { return pieces("Olá mundo."); };
    const auto backend = scripted_backend(languages, script);
    // The source language need not be in the map.
    const std::vector<TranslationGroup> result =
        translation_test::translate_all(*backend,
                                        {"r", "xx", "pt-BR", {{7, "Hello world.  Good night!"}, {8, ""}, {9, " \n "}}});

    std::vector<std::string> first = pieces("<2pt> Hello world.");
    // The marker has to be one piece of the vocabulary. If it were spelled out in several pieces,
    // the comparison of sources below could still match.
    ASSERT_THAT(first, ::testing::Contains("<2pt>"));
    std::vector<std::string> second = pieces("<2pt> Good night!");
    // Added as a token of its own, after tokenizing, because the expected input ends with it and
    // the text does not contain it.
    first.emplace_back("</s>");
    second.emplace_back("</s>");
    // The order in which sentences reach the engine is left open.
    EXPECT_THAT(script.sources, UnorderedElementsAre(first, second));
    EXPECT_THAT(script.prefixes, ElementsAre(ElementsAre(), ElementsAre()));
    EXPECT_THAT(translation_test::texts_of(result), ElementsAre("Olá mundo.  Olá mundo.", "", " \n "));
    EXPECT_EQ(result[1].id, 8);
}

TEST_F(T5BackendTest, RejectsAnUnmappedTargetLanguageBeforeAnyEngineCallOrProgress) {
    // The source "de" is in the map and the target "en" is not, so a lookup of the wrong side
    // would not fail here.
    const auto backend = scripted_backend(languages, script);
    std::size_t progress_calls = 0;
    EXPECT_EQ(translation_test::failure_of(*backend, {"r", "de", "en", {{1, "Hallo"}}}, &progress_calls),
              TranslationFailureReason::unsupported_language);
    EXPECT_EQ(progress_calls, 0U);
    EXPECT_TRUE(script.sources.empty());
}

TEST_F(T5BackendTest, DecodesUpToTheFirstEndTokenAndDropsPadTokens) {
    const std::vector<std::string> hallo = pieces("Hallo Welt");
    // The padded case puts a pad token between the first and the second piece, so there must be
    // two.
    ASSERT_GE(hallo.size(), 2U);
    std::vector<std::string> with_tail = hallo;
    // The piece after the end token must not reach the text.
    with_tail.insert(with_tail.end(), {"</s>", "▁more"});
    std::vector<std::string> padded = {"<pad>", hallo[0], "<pad>"};
    padded.insert(padded.end(), hallo.begin() + 1, hallo.end());
    padded.emplace_back("<pad>");
    EXPECT_EQ(translated(with_tail), "Hallo Welt");
    EXPECT_EQ(translated(padded), "Hallo Welt");

    // Tokens that only contain the special tokens are ordinary tokens.
    const std::vector<std::string> lookalikes = {"▁a<pad>", "</s>b"};
    // Special tokens are matched as whole tokens. A search inside the token would drop the first
    // of these and stop at the second.
    EXPECT_EQ(translated(lookalikes), translation_test::text_of(tokenizer, lookalikes));
    // Keeps the comparison above from passing on two empty strings.
    EXPECT_FALSE(translation_test::text_of(tokenizer, lookalikes).empty());
}

TEST_F(T5BackendTest, AnOutputWithNothingBeforeTheEndTokenIsAnEmptyTranslation) {
    // Three ways to end up without text: no tokens at all, an end token ahead of a real piece, and
    // nothing but pads before the end token.
    const std::vector<std::vector<std::string>> outputs = {{}, {"</s>", "▁Hallo"}, {"<pad>", "<pad>", "</s>"}};
    for (const std::vector<std::string>& output : outputs) {
        SCOPED_TRACE(::testing::PrintToString(output));
        script.hypothesis = [&output](const auto&, const auto&) { return output; };
        const auto backend = scripted_backend(languages, script);
        EXPECT_EQ(translation_test::failure_of(*backend, {"r", "en", "de", {{1, "Hello"}}}),
                  TranslationFailureReason::empty_translation);
    }
}

// An engine that answers every source with a result that has no hypotheses.
std::vector<ctranslate2::TranslationResult> no_hypotheses(const TokenBatch& source, const TokenBatch& /*prefix*/) {
    // Gives one default result per source, so the batch size is right and just the hypotheses are
    // absent.
    return std::vector<ctranslate2::TranslationResult>(source.size());
}

TEST_F(T5BackendTest, AResultWithoutHypothesesIsNotConverted) {
    const auto backend = create_t5_backend(translation_test::adapter_options(tokenizer_path, languages), no_hypotheses);
    // The exception has to arrive with its own message, not reported as an empty translation, so
    // the text is compared here instead of a failure reason.
    try {
        translation_test::translate_all(*backend, {"r", "en", "de", {{1, "Hello"}}});
        // Without this the test would pass if translate returned normally.
        ADD_FAILURE() << "translate returned";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "This result is empty");
    }
}

}  // namespace
}  // namespace halvora

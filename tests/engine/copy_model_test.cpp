// The trained copy models end to end: text -> SentencePiece pieces -> translate_batch -> pieces -> text.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sentencepiece_processor.h>

#include "ctranslate2/translator.h"
#include "model_directory.h"
#include "reference_file.h"

namespace halvora::engine_test {
namespace {

using ctranslate2::ComputeType;
using ctranslate2::Device;
using Tokens = std::vector<std::string>;

// The compute type sets how the model is loaded, and the reference names the file, without ".txt",
// that holds the results for that same type, so the two must be changed together.
struct CopyCase {
    const char* model;
    ComputeType compute;
    const char* reference;
};

// GoogleTest uses this operator to print the parameter when a case fails.
std::ostream& operator<<(std::ostream& out, const CopyCase& c) {
    return out << c.model << " as " << ctranslate2::compute_type_to_str(c.compute);
}

class CopyModelTest : public ::testing::TestWithParam<CopyCase> {};

// The length test comes first: it rejects "____", which has nothing between the underscores, and
// keeps size() - 2 from wrapping around on very short tokens. "__en__" passes.
bool is_language_code(const std::string& token) {
    return token.size() > 4 && token.rfind("__", 0) == 0 && token.substr(token.size() - 2) == "__";
}

// The text of a source line without its special tokens ("</s>", "__xx__"); T5 lines keep the "<2xx> " marker.
std::string source_text(const sentencepiece::SentencePieceProcessor& pieces, const Tokens& source) {
    Tokens words;
    for (const auto& token : source)
        if (token != "</s>" && !is_language_code(token))
            words.push_back(token);
    std::string text;
    // A non-fatal check, because ASSERT macros need a function that returns void.
    EXPECT_TRUE(pieces.Decode(words, &text).ok());
    return text;
}

TEST_P(CopyModelTest, SentencesComeBackUnchanged) {
    const std::string directory = models_directory() + "/" + GetParam().model;
    const auto reference = read_reference_file(models_directory() + "/reference/" + GetParam().reference + ".txt");
    sentencepiece::SentencePieceProcessor pieces;
    ASSERT_TRUE(pieces.Load(directory + "/sentencepiece.model").ok());
    ctranslate2::Translator translator(directory, Device::CPU, GetParam().compute);
    ctranslate2::TranslationOptions options;
    options.beam_size = 5;

    // Counts exact copies. The final check adds one, so a single miss is tolerated: with 10
    // sentences, 9 must match.
    std::size_t copied = 0;
    for (const auto& expected : reference.translations) {
        // Rebuild the input from plain text as the translation worker does, and check it is the reference's.
        const std::string marked_text = source_text(pieces, expected.source);
        Tokens source;
        ASSERT_TRUE(pieces.Encode(marked_text, &source).ok());
        // The order matters: the pieces, then "</s>", then the language code if the reference line
        // ends with one.
        source.push_back("</s>");
        if (is_language_code(expected.source.back()))
            source.push_back(expected.source.back());
        ASSERT_EQ(source, expected.source) << expected.name;
        // Drops the marker, which is input only and not expected in the translation. For "<2de>
        // Hallo" the "> " is found at 4, so the text starts at 6.
        const std::string text =
            marked_text.rfind("<2", 0) == 0 ? marked_text.substr(marked_text.find("> ") + 2) : marked_text;

        const auto result = expected.prefix.empty()
                                ? translator.translate_batch({source}, options)[0]
                                : translator.translate_batch({source}, {expected.prefix}, options)[0];
        EXPECT_EQ(result.output(), expected.output) << expected.name;

        Tokens output = result.output();
        if (!expected.prefix.empty()) {
            // Must stop the test here, since front() and erase need at least one token.
            ASSERT_FALSE(output.empty());
            EXPECT_EQ(output.front(), expected.prefix.front());
            // The forced first token is part of the output but not of the sentence, so it goes
            // before decoding.
            output.erase(output.begin());
        }
        std::string translated;
        ASSERT_TRUE(pieces.Decode(output, &translated).ok());
        copied += translated == text ? 1u : 0u;
    }
    // Copy models reproduce (nearly) every sentence of their training languages.
    EXPECT_GE(copied + 1, reference.translations.size());
}

// Each model runs with both compute types, and each pair has its own reference file.
INSTANTIATE_TEST_SUITE_P(Models, CopyModelTest,
                         ::testing::Values(CopyCase{"m2m100-copy", ComputeType::FLOAT32, "m2m100-copy.float32"},
                                           CopyCase{"m2m100-copy", ComputeType::INT8, "m2m100-copy.int8"},
                                           CopyCase{"t5-copy", ComputeType::FLOAT32, "t5-copy.float32"},
                                           CopyCase{"t5-copy", ComputeType::INT8, "t5-copy.int8"}),
                         [](const auto& parameter) {
                             // GoogleTest needs distinct instance names, and each model occurs
                             // twice, so the compute type goes into the name as well.
                             return case_name(parameter.param.model, parameter.param.compute);
                         });

}  // namespace
}  // namespace halvora::engine_test

// translate_batch end to end on the tiny models: beam search results against the PyTorch reference.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ctranslate2/translator.h"
#include "model_directory.h"
#include "reference_file.h"

namespace halvora::engine_test {
namespace {

using ctranslate2::ComputeType;
using ctranslate2::Device;

// Names a model directory, the type to load it as, and the reference file without its extension.
// Several stores may share a reference: the float16 store is checked against the float32 results.
struct TranslationCase {
    const char* store;
    ComputeType compute;
    const char* reference;
};

// GoogleTest prints the parameter of a failing case with this operator. It finds it by
// argument-dependent lookup, so it must stay in the namespace of TranslationCase.
std::ostream& operator<<(std::ostream& out, const TranslationCase& c) {
    return out << c.store << " as " << ctranslate2::compute_type_to_str(c.compute);
}

class ReferenceTranslationTest : public ::testing::TestWithParam<TranslationCase> {};

// Scores must be requested here because the test reads score() from each single result.
ctranslate2::TranslationOptions reference_options(std::size_t max_decoding_length) {
    ctranslate2::TranslationOptions options;
    options.beam_size = 5;
    options.max_decoding_length = max_decoding_length;
    options.return_scores = true;
    return options;
}

TEST_P(ReferenceTranslationTest, HypothesesAndScoresMatchOneByOneAndBatched) {
    const auto reference = read_reference_file(models_directory() + "/reference/" + GetParam().reference + ".txt");
    ctranslate2::Translator translator(models_directory() + "/" + GetParam().store, Device::CPU, GetParam().compute);
    // An empty list would let the loop pass without checking anything, and translations[0] further
    // down needs at least one entry.
    ASSERT_FALSE(reference.translations.empty());
    // Cases loaded as DEFAULT count as inexact too, even against a float32 reference, and get the
    // wider score tolerance of 1e-3.
    const bool exact = GetParam().compute == ComputeType::FLOAT32;
    std::vector<std::vector<std::string>> sources;
    std::vector<std::vector<std::string>> prefixes;
    for (const auto& expected : reference.translations) {
        const auto options = reference_options(expected.max_decoding_length);
        // Examples without a prefix go through the overload that takes none, while the batch below
        // passes them as empty prefixes.
        const auto results = expected.prefix.empty()
                                 ? translator.translate_batch({expected.source}, options)
                                 : translator.translate_batch({expected.source}, {expected.prefix}, options);
        ASSERT_EQ(results.size(), 1u);
        // Tokens must match exactly in every compute type; only the score has a tolerance.
        EXPECT_EQ(results[0].output(), expected.output) << expected.name;
        EXPECT_NEAR(results[0].score(), expected.score, exact ? 1e-5 : 1e-3) << expected.name;
        sources.push_back(expected.source);
        prefixes.push_back(expected.prefix);
    }
    // The same examples in one batch: padding and per-example prefixes must not change results.
    const auto batched =
        translator.translate_batch(sources, prefixes, reference_options(reference.translations[0].max_decoding_length));
    // The batch ran with the length limit of the first translation for all examples, so a
    // reference entry whose output depends on another limit would fail here.
    ASSERT_EQ(batched.size(), reference.translations.size());
    // Results must come back in input order. Only the tokens are compared, as scores were checked
    // in the single runs.
    for (std::size_t i = 0; i < batched.size(); ++i)
        EXPECT_EQ(batched[i].output(), reference.translations[i].output) << reference.translations[i].name;
}

// The lambda names each case from its store and compute type. GoogleTest needs unique names, so a
// new case must not repeat such a pair.
INSTANTIATE_TEST_SUITE_P(
    Stores, ReferenceTranslationTest,
    ::testing::Values(TranslationCase{"tiny-m2m100", ComputeType::FLOAT32, "tiny-m2m100.float32"},
                      TranslationCase{"tiny-m2m100-int8", ComputeType::INT8, "tiny-m2m100.int8"},
                      TranslationCase{"tiny-m2m100-float16", ComputeType::DEFAULT, "tiny-m2m100.float32"},
                      TranslationCase{"tiny-t5", ComputeType::FLOAT32, "tiny-t5.float32"},
                      TranslationCase{"tiny-t5-int8", ComputeType::INT8, "tiny-t5.int8"},
                      TranslationCase{"tiny-t5-tied", ComputeType::INT8, "tiny-t5-tied.int8"},
                      TranslationCase{"tiny-t5-v1_1", ComputeType::FLOAT32, "tiny-t5-v1_1.float32"},
                      TranslationCase{"tiny-t5-v1_1-int8", ComputeType::INT8, "tiny-t5-v1_1.int8"},
                      TranslationCase{"tiny-t5-v1_1-int8_bfloat16", ComputeType::DEFAULT, "tiny-t5-v1_1.int8"}),
    [](const auto& parameter) { return case_name(parameter.param.store, parameter.param.compute); });

}  // namespace
}  // namespace halvora::engine_test

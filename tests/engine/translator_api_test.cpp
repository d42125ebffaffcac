// translate_batch behaviour around the search: options, short circuits, prefixes, truncation, batching.
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>
#include <nlohmann/json.hpp>

#include "ctranslate2/translator.h"
#include "model_directory.h"
#include "reference_file.h"

namespace halvora::engine_test {
namespace {

using ctranslate2::ComputeType;
using ctranslate2::Device;
using ctranslate2::TranslationOptions;
using Tokens = std::vector<std::string>;

// Common starting point of these tests, which change single fields of the returned copy. Scores
// are on because several tests compare them.
TranslationOptions beam5() {
    TranslationOptions options;
    options.beam_size = 5;
    options.max_decoding_length = 40;
    options.return_scores = true;
    return options;
}

class TranslatorApiTest : public ::testing::Test {
protected:
    // The model is loaded once, on first use, and then shared by the tests of this fixture. A test
    // that needs another configuration must build its own translator.
    static ctranslate2::Translator& m2m100() {
        static ctranslate2::Translator translator(models_directory() + "/tiny-m2m100", Device::CPU,
                                                  ComputeType::FLOAT32);
        return translator;
    }
};

TEST_F(TranslatorApiTest, ResultAccessorsRefuseMissingValues) {
    const ctranslate2::TranslationResult empty;
    // EXPECT_THROW would check only the type, so the exception is caught by hand to compare its
    // message.
    try {
        static_cast<void>(empty.output());
        ADD_FAILURE() << "output() of an empty result";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "This result is empty");
    }
    // A result with hypotheses but no scores still gives its output; only score() throws.
    const ctranslate2::TranslationResult no_scores({Tokens{"a"}});
    EXPECT_EQ(no_scores.output(), Tokens{"a"});
    EXPECT_THROW(static_cast<void>(no_scores.score()), std::runtime_error);
}

// Each case edits a fresh copy of valid options, so one setting at a time causes the refusal. The
// order of the checks matters: a maximum length of 0 alone already fails the comparison with the
// minimum, so the next case sets both to 0 to reach the message about the maximum itself. Six
// hypotheses are one more than the beam of 5 allows at the default patience.
TEST_F(TranslatorApiTest, InvalidAndUnimplementedOptionsAreRefused) {
    const std::vector<std::pair<std::function<void(TranslationOptions&)>, std::string>> cases = {
        {[](auto& o) { o.beam_size = 0; }, "The beam size must be > 0"},
        {[](auto& o) { o.patience = 0; }, "The patience factor must be > 0"},
        {[](auto& o) { o.num_hypotheses = 0; }, "The number of hypotheses must be > 0"},
        {[](auto& o) { o.num_hypotheses = 6; }, "The number of hypotheses cannot be greater than beam_size * patience"},
        {[](auto& o) { o.max_decoding_length = 0; },
         "The minimum decoding length is greater than the maximum decoding length"},
        {[](auto& o) { o.max_decoding_length = 0, o.min_decoding_length = 0; },
         "The maximum decoding length must be > 0"},
        {[](auto& o) { o.repetition_penalty = 0; }, "The repetition penalty must be > 0"},
        {[](auto& o) { o.sampling_topk = 10; }, "sampling_topk"},
        {[](auto& o) { o.return_attention = true; }, "return_attention"},
        {[](auto& o) { o.return_alternatives = true; }, "return_alternatives"},
        {[](auto& o) { o.use_vmap = true; }, "use_vmap"},
        {[](auto& o) { o.disable_unk = true; }, "disable_unk"},
    };
    for (const auto& [edit, message] : cases) {
        auto options = beam5();
        edit(options);
        try {
            m2m100().translate_batch({{"▁the", "</s>", "__en__"}}, options);
            ADD_FAILURE() << message << ": accepted";
        } catch (const std::invalid_argument& error) {
            // The expected text need only occur in the message, so the unimplemented options are
            // matched by their name alone.
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

TEST_F(TranslatorApiTest, EmptySourcesShortCircuitWithTheirPrefix) {
    // A batch without examples gives a list without results, not an error.
    EXPECT_TRUE(m2m100().translate_batch({}, beam5()).empty());
    // Sources made up only of end, start or language tokens count as empty, as does a source with
    // no tokens at all. They still hold their place in the results.
    const auto results = m2m100().translate_batch({{"</s>", "__en__"}, {}, {"</s>"}, {"<s>"}},
                                                  {{"__fr__", "never-seen"}, {}, {}, {}}, beam5());
    ASSERT_EQ(results.size(), 4u);
    // The prefix comes back as the hypothesis, with the token the vocabulary lacks replaced by
    // "<unk>".
    EXPECT_EQ(results[0].hypotheses, (std::vector<Tokens>{{"__fr__", "<unk>"}}));
    // Nothing was decoded, so the score is 0.
    EXPECT_EQ(results[0].scores, (std::vector<float>{0}));
    // Without a prefix there is still one hypothesis, an empty one, so output() does not throw for
    // these results.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(results[i].hypotheses, (std::vector<Tokens>{Tokens{}})) << i;
    // One real token before "</s>" is not empty.
    EXPECT_FALSE(m2m100().translate_batch({{"__en__", "</s>"}}, beam5())[0].output().empty());
}

TEST_F(TranslatorApiTest, ShorterPrefixListIsRefusedAndEmptyPrefixesMeanNone) {
    try {
        // Two sources with one prefix: the lists must have equal length once a prefix list is
        // given.
        m2m100().translate_batch({{"▁the", "</s>"}, {"▁a", "</s>"}}, {{"__de__"}}, beam5());
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "One input stream has less examples than the others");
    }
    const Tokens source = {"▁the", "▁cat", "</s>", "__en__"};
    // A list holding one empty prefix must act like the overload without prefixes.
    EXPECT_EQ(m2m100().translate_batch({source}, {Tokens{}}, beam5())[0].hypotheses,
              m2m100().translate_batch({source}, beam5())[0].hypotheses);
}

// With a limit of 2, the four prefix tokens use up the whole length: the output is the first two
// of them and nothing is generated.
TEST_F(TranslatorApiTest, PrefixCountsTowardsTheDecodingLimit) {
    auto options = beam5();
    options.max_decoding_length = 2;
    const auto results =
        m2m100().translate_batch({{"▁the", "</s>", "__en__"}}, {{"__de__", "▁a", "▁red", "▁tree"}}, options);
    EXPECT_EQ(results[0].output(), (Tokens{"__de__", "▁a"}));
}

// A limit of 4 on eight tokens keeps the last two, "</s>" and "__en__", and fills the remaining
// two places from the front, which gives the tokens in cut.
TEST_F(TranslatorApiTest, TruncationKeepsTheEndTokenAndLanguageCode) {
    const Tokens longer = {"▁the", "▁red", "▁cat", "▁sees", "▁a", "▁bird", "</s>", "__en__"};
    const Tokens cut = {"▁the", "▁red", "</s>", "__en__"};
    auto options = beam5();
    options.max_input_length = 4;
    const auto truncated = m2m100().translate_batch({longer}, {{"__de__"}}, options)[0];
    const auto manual = m2m100().translate_batch({cut}, {{"__de__"}}, beam5())[0];
    // Both calls feed the model the same tokens, so even the scores are compared exactly.
    EXPECT_EQ(truncated.hypotheses, manual.hypotheses);
    EXPECT_EQ(truncated.scores, manual.scores);
}

TEST_F(TranslatorApiTest, SplitBatchesGiveTheSameResultsInInputOrder) {
    const auto reference = read_reference_file(models_directory() + "/reference/tiny-m2m100.float32.txt");
    std::vector<Tokens> sources;
    std::vector<Tokens> prefixes;
    for (const auto& translation : reference.translations) {
        sources.push_back(translation.source);
        prefixes.push_back(translation.prefix);
    }
    // The same examples run as one batch, in groups of at most 2 examples, and in groups limited
    // to 12 tokens.
    const auto whole = m2m100().translate_batch(sources, prefixes, beam5());
    const auto by_two = m2m100().translate_batch(sources, prefixes, beam5(), 2);
    const auto by_tokens = m2m100().translate_batch(sources, prefixes, beam5(), 12, ctranslate2::BatchType::Tokens);
    // The whole batch is checked against the reference and the split runs against the whole batch,
    // index by index, so results returned in another order would fail.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(whole[i].output(), reference.translations[i].output) << i;
        EXPECT_EQ(by_two[i].output(), whole[i].output()) << i;
        EXPECT_EQ(by_tokens[i].output(), whole[i].output()) << i;
    }
}

// A copy of tiny-m2m100 with edited config.json keys.
class EditedConfig {
public:
    // The edit works on a copy because the original directory also serves m2m100(). The stream
    // that reads config.json is a temporary, closed before the same file is written again.
    explicit EditedConfig(const std::function<void(nlohmann::json&)>& edit) {
        copy_model("tiny-m2m100", directory_.path());
        auto config = nlohmann::json::parse(std::ifstream(directory_.path() / "config.json"));
        edit(config);
        write_text(directory_.path() / "config.json", config.dump());
    }
    std::string path() const { return directory_.string(); }

private:
    // Members are constructed before the constructor body runs, so the directory path is available
    // there.
    TemporaryDirectory directory_;
};

TEST_F(TranslatorApiTest, ConfigFlagsAddSourceTokensAndNullStartUsesThePrefix) {
    const Tokens source = {"▁the", "▁dog", "▁runs"};
    // The baseline spells out "</s>" in the source and uses the unedited configuration.
    const auto expected = m2m100().translate_batch({Tokens{"▁the", "▁dog", "▁runs", "</s>"}}, {{"__de__"}}, beam5());

    // With this flag the end token is appended to the source, so leaving it out must give the same
    // tokens and scores as the baseline.
    EditedConfig with_eos([](auto& config) { config["add_source_eos"] = true; });
    ctranslate2::Translator eos_appended(with_eos.path(), Device::CPU, ComputeType::FLOAT32);
    const auto appended = eos_appended.translate_batch({source}, {{"__de__"}}, beam5());
    EXPECT_EQ(appended[0].hypotheses, expected[0].hypotheses);
    EXPECT_EQ(appended[0].scores, expected[0].scores);

    // With a null start token, the first prefix token takes that role. Passing "</s>" before
    // "__de__" must give the baseline's hypotheses, so the start token itself does not appear in
    // the output.
    EditedConfig null_start([](auto& config) { config["decoder_start_token"] = nullptr; });
    ctranslate2::Translator prefix_started(null_start.path(), Device::CPU, ComputeType::FLOAT32);
    const Tokens full = {"▁the", "▁dog", "▁runs", "</s>"};
    EXPECT_EQ(prefix_started.translate_batch({full}, {{"</s>", "__de__"}}, beam5())[0].hypotheses,
              expected[0].hypotheses);
    try {
        // Neither the configuration nor a prefix supplies a start token here, so the call must
        // refuse.
        prefix_started.translate_batch({full}, beam5());
        ADD_FAILURE() << "translated without a start token";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "One input has no decoder start token");
    }

    // A missing flag does not stop the model from loading. It surfaces as a JSON type error at the
    // first translation.
    EditedConfig missing_flag([](auto& config) { config.erase("add_source_bos"); });
    ctranslate2::Translator loads(missing_flag.path(), Device::CPU, ComputeType::FLOAT32);
    EXPECT_THROW(loads.translate_batch({full}, beam5()), nlohmann::json::type_error);
}

TEST(TranslatorThreadsTest, TheCallersOpenMpSettingIsLeftAlone) {
    // The value differs from the 2 threads per replica set below, so a translator that changed the
    // caller's setting would be noticed.
    omp_set_num_threads(3);
    ctranslate2::ReplicaPoolConfig config;
    config.num_threads_per_replica = 2;
    ctranslate2::Translator translator(models_directory() + "/tiny-m2m100", Device::CPU, ComputeType::INT8, {0}, false,
                                       config);
    translator.translate_batch({{"__en__", "▁a", "</s>"}}, {{"__de__"}}, beam5());
    // Checked after a translation, so both construction and decoding have had the chance to alter
    // the setting of this thread.
    EXPECT_EQ(omp_get_max_threads(), 3);
}

}  // namespace
}  // namespace halvora::engine_test

// Beam search rules on a scripted model whose log-probabilities depend only on the generated history.
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "beam_search.h"
#include "repetition_guard.h"

namespace halvora::engine_test {
namespace {

namespace engine = ctranslate2::engine;
using History = std::vector<std::size_t>;

constexpr std::size_t eos = 1;
constexpr std::size_t vocabulary = 8;

// Tokens 2..7 are words. probabilities(history) gives the next-token distribution after history.
class ScriptedModel : public engine::StepModel {
public:
    explicit ScriptedModel(std::function<std::map<std::size_t, float>(const History&)> probabilities)
        : probabilities_(std::move(probabilities)) {}

    std::size_t vocabulary_size() const override { return vocabulary; }

    void step(const std::size_t* tokens, std::size_t rows, float* logits) override {
        if (steps_ > 0)
            for (std::size_t r = 0; r < rows; ++r)
                histories_[r].push_back(tokens[r]);
        else
            histories_.assign(rows, History{});
        for (std::size_t r = 0; r < rows; ++r) {
            const auto distribution = probabilities_(histories_[r]);
            for (std::size_t v = 0; v < vocabulary; ++v) {
                const auto found = distribution.find(v);
                logits[r * vocabulary + v] = std::log(found == distribution.end() ? 1e-6f : found->second);
            }
        }
        ++steps_;
    }

    void advance(const std::vector<std::size_t>& parents, const std::vector<std::size_t>&) override {
        std::vector<History> next;
        for (std::size_t parent : parents)
            next.push_back(histories_[parent]);
        histories_ = std::move(next);
    }

    std::size_t steps() const { return steps_; }

private:
    std::function<std::map<std::size_t, float>(const History&)> probabilities_;
    std::vector<History> histories_;
    std::size_t steps_ = 0;
};

engine::SearchOptions options(std::size_t max_length = 20) {
    engine::SearchOptions result;
    result.beam_size = 5;
    result.max_length = max_length;
    result.end_ids = {eos};
    return result;
}

engine::SearchHypothesis search(ScriptedModel& model, const History& prefix, const engine::SearchOptions& settings) {
    std::vector<float> logits;
    auto results = engine::beam_search(model, logits, {0}, {prefix}, settings);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].size(), 1u);
    return results[0][0];
}

float log_of(float p) {
    return std::log(p);
}

TEST(BeamSearchTest, EndTokenIsNeverChosenAtTheFirstStep) {
    // The end token is by far the most likely first token; the minimum length of 1 forbids it.
    ScriptedModel model([](const History& history) -> std::map<std::size_t, float> {
        if (history.empty())
            return {{eos, 0.9f}, {2, 0.06f}, {3, 0.04f}};
        return {{eos, 0.99f}};
    });
    const auto best = search(model, {}, options());
    EXPECT_EQ(best.ids, (History{2, eos}));
}

TEST(BeamSearchTest, ForcedPrefixIsEmittedAndItsProbabilitiesDoNotCount) {
    // The prefix tokens 6 and 7 are very unlikely; after them, 4 then the end token.
    ScriptedModel model([](const History& history) -> std::map<std::size_t, float> {
        if (history.size() < 2)
            return {{2, 0.9f}, {3, 0.1f - 2e-5f}, {6, 1e-5f}, {7, 1e-5f}};
        if (history.size() == 2)
            return {{4, 0.8f}, {5, 0.2f}};
        return {{eos, 0.7f}, {5, 0.3f}};
    });
    const auto best = search(model, {6, 7}, options());
    ASSERT_EQ(best.ids, (History{6, 7, 4, eos}));
    // Normalized by all 4 recorded tokens: prefix, generated word and end token.
    EXPECT_NEAR(best.score, (log_of(0.8f) + log_of(0.7f)) / 4.0f, 1e-5);
}

TEST(BeamSearchTest, OnlyTheBestCandidateMayEndAtTheFirstFreeStep) {
    // After "5", the end token is the second-best candidate and "5 eos" is the best hypothesis overall.
    const auto probabilities = [](const History& history) -> std::map<std::size_t, float> {
        if (history.empty())
            return {{5, 0.9f}, {6, 0.1f - 1e-5f}};
        if (history == History{5})
            return {{2, 0.55f}, {eos, 0.35f}, {3, 0.1f - 1e-5f}};
        return {{eos, 0.3f}, {4, 0.3f}, {6, 0.3f}, {7, 0.1f - 1e-5f}};
    };
    ScriptedModel free_model(probabilities);
    EXPECT_EQ(search(free_model, {}, options()).ids, (History{5, eos}));
    // With "5" forced, that step is the first free one: the second-best end token may not finish there.
    ScriptedModel forced_model(probabilities);
    const auto forced = search(forced_model, {5}, options());
    EXPECT_EQ(forced.ids, (History{5, 2, eos}));
    EXPECT_NEAR(forced.score, (log_of(0.55f) + log_of(0.3f)) / 3.0f, 1e-4);
}

TEST(BeamSearchTest, SearchStopsOnceFiveHypothesesAreRecorded) {
    // Step 0 opens five words; at step 1 each beam's end token outranks every continuation, so five
    // hypotheses finish at once and the search stops even though a long hypothesis would score better.
    ScriptedModel model([](const History& history) -> std::map<std::size_t, float> {
        if (history.empty())
            return {{2, 0.2f}, {3, 0.2f}, {4, 0.2f}, {5, 0.2f}, {6, 0.2f - 1e-5f}};
        if (history.size() == 1)
            return {{eos, 0.6f}, {7, 0.4f - 1e-5f}};
        return {{7, 0.999f}, {eos, 1e-3f - 1e-5f}};
    });
    const auto best = search(model, {}, options());
    EXPECT_EQ(best.ids.size(), 2u);
    EXPECT_EQ(best.ids.back(), eos);
    EXPECT_EQ(model.steps(), 2u);
}

TEST(BeamSearchTest, LengthNormalizationPrefersTheLongerHypothesis) {
    // "2 eos" has the better raw score (log 0.7 + log 0.5), "3 4 5 eos" the better score per token
    // (log 0.2 + 3 log 0.95 over 4 tokens).
    ScriptedModel model([](const History& history) -> std::map<std::size_t, float> {
        if (history.empty())
            return {{2, 0.7f}, {3, 0.2f}, {7, 0.1f - 1e-5f}};
        if (history.front() == 3 && history.size() < 4)
            return {{history.size() == 3 ? eos : history.back() + 1, 0.95f}, {7, 0.05f - 1e-5f}};
        return {{eos, 0.5f}, {7, 0.5f - 1e-5f}};
    });
    const auto best = search(model, {}, options(8));
    EXPECT_EQ(best.ids, (History{3, 4, 5, eos}));
    EXPECT_NEAR(best.score, (log_of(0.2f) + 3 * log_of(0.95f)) / 4.0f, 1e-4);
    EXPECT_GT(log_of(0.7f) + log_of(0.5f), log_of(0.2f) + 3 * log_of(0.95f));
}

TEST(BeamSearchTest, LengthLimitRecordsUnfinishedHypothesesAndCountsThePrefix) {
    ScriptedModel model([](const History&) -> std::map<std::size_t, float> { return {{2, 0.9f}, {eos, 0.01f}}; });
    const auto limited = search(model, {}, options(3));
    EXPECT_EQ(limited.ids, (History{2, 2, 2}));
    ScriptedModel forced([](const History&) -> std::map<std::size_t, float> { return {{2, 0.9f}}; });
    EXPECT_EQ(search(forced, {4, 5, 6, 7}, options(2)).ids, (History{4, 5}));
}

TEST(BeamSearchTest, ExamplesOfABatchAreSearchedIndependently) {
    ScriptedModel model([](const History& history) -> std::map<std::size_t, float> {
        if (history.empty())
            return {{2, 0.7f}, {3, 0.3f - 1e-5f}};
        return {{eos, 0.8f}, {4, 0.2f - 1e-5f}};
    });
    std::vector<float> logits;
    const auto results = engine::beam_search(model, logits, {0, 0, 0}, {{}, {5}, {6, 7}}, options());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0][0].ids, (History{2, eos}));
    EXPECT_EQ(results[1][0].ids, (History{5, eos}));
    EXPECT_EQ(results[2][0].ids, (History{6, 7, eos}));
}

TEST(RepetitionGuardTest, PenaltyAndRepeatedNgramsAdjustOnlyTheirTokens) {
    constexpr float lowest = std::numeric_limits<float>::lowest();
    struct Case {
        const char* name;
        History history;
        engine::RepetitionGuard guard;
        std::vector<float> expected;  // from the row {2, -2, 4, -4, 1}
    };
    const std::vector<Case> cases = {
        {"off", {0, 1, 0, 1}, {}, {2, -2, 4, -4, 1}},
        {"penalty divides positive and multiplies negative logits, once per token",
         {0, 1, 1, 1},
         {2.0f, 0},
         {1, -4, 4, -4, 1}},
        {"a token outside the vocabulary is ignored", {9, 2}, {2.0f, 0}, {2, -2, 2, -4, 1}},
        {"unigrams: every generated token is forbidden", {3, 4}, {1, 1}, {2, -2, 4, lowest, lowest}},
        {"bigrams: what followed the last token before is forbidden", {2, 3, 2}, {1, 2}, {2, -2, 4, lowest, 1}},
        {"bigrams: every earlier successor of the last token", {2, 3, 2, 4, 2}, {1, 2}, {2, -2, 4, lowest, lowest}},
        {"trigrams need the last two tokens to match", {2, 3, 4, 3, 2, 3}, {1, 3}, {2, -2, 4, -4, lowest}},
        {"history shorter than the n-gram", {2, 2}, {1, 3}, {2, -2, 4, -4, 1}},
    };
    for (const Case& c : cases) {
        std::vector<float> row = {2, -2, 4, -4, 1};
        engine::guard_repetitions(row.data(), row.size(), c.history, c.guard);
        EXPECT_EQ(row, c.expected) << c.name;
    }
}

TEST(BeamSearchTest, RepetitionGuardBreaksAStutter) {
    // Beam 2, four steps: the model prefers "2 3 2 3" to ending after "4". With bigrams guarded, "3" may
    // not follow "2 3 2" again, and the rest of that row's probability goes to "5".
    const auto probabilities = [](const History& history) -> std::map<std::size_t, float> {
        if (history.empty())
            return {{2, 0.9f}, {4, 0.1f - 1e-5f}};
        if (history.back() == 2)
            return {{3, 0.9f}, {5, 0.08f}};
        if (history.back() == 3)
            return {{2, 0.85f}, {4, 0.14f}};
        return {{eos, 0.9f}, {2, 0.05f}};
    };
    auto settings = options(4);
    settings.beam_size = 2;
    ScriptedModel unguarded(probabilities);
    EXPECT_EQ(search(unguarded, {}, settings).ids, (History{2, 3, 2, 3}));
    settings.repetition.ngram_size = 2;
    ScriptedModel guarded(probabilities);
    EXPECT_EQ(search(guarded, {}, settings).ids, (History{2, 3, 2, 5}));
}

}  // namespace
}  // namespace halvora::engine_test

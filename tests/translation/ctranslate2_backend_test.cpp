/*
 * Tests how CTranslate2Backend forms batches, reports progress, stops, cuts sentences, marks
 * truncation and maps failures, without running inference. ScriptedBackend loads a small model on
 * the CPU but overrides tokenizing, the engine call and decoding, so that plain words stand for
 * tokens. Recorder wraps a scripted engine function to log its inputs and collects the progress
 * reports; its stop source can be triggered from inside such a function or a progress report. The
 * wrapper points back at the Recorder, so a Recorder is declared before the backend that records
 * into it and outlives it.
 */
#include "translation/ctranslate2_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sentencepiece_processor.h>

#include <ctranslate2/logging.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvora {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using Progress = std::pair<std::size_t, std::size_t>;
using ScriptedCall = std::function<std::vector<ctranslate2::TranslationResult>(const TokenBatch& source)>;

ctranslate2::TranslationResult result_of(std::vector<std::string> hypothesis) {
    ctranslate2::TranslationResult result;
    result.hypotheses.push_back(std::move(hypothesis));
    return result;
}

// The engine's answer for a batch: one result per source whose hypothesis is "t" followed by the source.
std::vector<ctranslate2::TranslationResult> echo(const TokenBatch& source) {
    std::vector<ctranslate2::TranslationResult> results;
    for (const std::vector<std::string>& tokens : source) {
        std::vector<std::string> hypothesis{"t"};
        hypothesis.insert(hypothesis.end(), tokens.begin(), tokens.end());
        results.push_back(result_of(std::move(hypothesis)));
    }
    return results;
}

// A backend of the base class whose engine call is replaced: a text becomes its words as tokens, the engine
// call is the test's function, and the output's tokens are joined by spaces.
class ScriptedBackend final : public CTranslate2Backend {
public:
    // The sentencepiece processor is created without loading a model, which is enough because
    // prepare_group and decode_result below do not use it.
    ScriptedBackend(bool cuda_mode, ScriptedCall scripted_call, bool sentence_split = true)
        : CTranslate2Backend(std::make_unique<ctranslate2::Translator>(std::string(HALVORA_TEST_MODELS_DIR) +
                                                                           "/tiny-m2m100",
                                                                       ctranslate2::Device::CPU,
                                                                       ctranslate2::ComputeType::INT8),
                             std::make_unique<sentencepiece::SentencePieceProcessor>(), cuda_mode, {}, sentence_split),
          engine_call_(std::move(scripted_call)) {}

protected:
    // Splits on whitespace, so a text of n words gives exactly n source tokens and tests can set
    // input lengths by counting words. The text "unencodable" is the switch for a failure during
    // preparation.
    PreparedGroup prepare_group(const TranslationRequest& /*request*/, const TranslationGroup& group) const override {
        if (group.text == "unencodable") {
            throw TranslationFailed{TranslationFailureReason::source_encoding_failed};
        }
        PreparedGroup prepared;
        std::istringstream words(group.text);
        for (std::string word; words >> word;) {
            prepared.source_tokens.push_back(word);
        }
        return prepared;
    }

    std::vector<ctranslate2::TranslationResult> translate_batch(
        const TokenBatch& source, const TokenBatch& /*target_prefix*/,
        const ctranslate2::TranslationOptions& options) const override {
        // These checks run in each scripted engine call, so any test that reaches the engine also
        // verifies the decoding options.
        EXPECT_EQ(options.beam_size, 5U);
        EXPECT_EQ(options.num_hypotheses, 1U);
        EXPECT_FALSE(options.return_end_token);
        return engine_call_(source);
    }

    std::string decode_result(const TranslationRequest& /*request*/,
                              const ctranslate2::TranslationResult& result) const override {
        std::string text;
        // output() is the first hypothesis; one without tokens leaves text empty, which is how a
        // test provokes an empty translation.
        for (const std::string& token : result.output()) {
            text += (text.empty() ? "" : " ") + token;
        }
        return text;
    }

private:
    ScriptedCall engine_call_;
};

// Ids are -3, 7, 17 and so on, so an id never equals its index and a backend that returned
// positions instead of ids would be noticed. The texts g0, g1, ... are single words without
// sentence marks, so each group becomes one engine input.
TranslationRequest request_of(std::size_t count) {
    TranslationRequest request{"r", "en", "de", {}};
    for (std::size_t index = 0; index < count; ++index) {
        request.groups.push_back({static_cast<std::int64_t>(index) * 10 - 3, "g" + std::to_string(index)});
    }
    return request;
}

// Runs translate and records the batches the engine saw and every progress call.
struct Recorder {
    // One entry per engine call in both lists: batches has the number of inputs and sources the
    // inputs themselves.
    std::vector<std::size_t> batches;
    std::vector<TokenBatch> sources;
    std::vector<Progress> progress;
    std::stop_source stop;

    ScriptedCall recording(ScriptedCall inner = echo) {
        // inner is copied, but the Recorder is held by pointer and must not move or end while the
        // backend is in use.
        return [this, inner](const TokenBatch& source) {
            // Logged before inner runs, so a call that throws or requests a stop is counted too,
            // and inner can read the number of the running call from batches.size().
            batches.push_back(source.size());
            sources.push_back(source);
            return inner(source);
        };
    }
    std::vector<TranslationGroup> translate(const TranslationBackend& backend, const TranslationRequest& request) {
        return backend.translate(
            request, [this](std::size_t completed, std::size_t total) { progress.emplace_back(completed, total); },
            stop.get_token());
    }
};

TEST(CTranslate2Backend, TranslatesOneGroupFirstAndThenUpToEightPerEngineCall) {
    struct Case {
        std::size_t groups;
        std::vector<std::size_t> batches;
        std::vector<Progress> progress;
    };
    // Each report carries the running sum of finished groups: 18 groups go out as 1, 8, 8 and 1,
    // giving 0, 1, 9, 17 and 18. With no groups the engine is not called, yet the single report 0
    // of 0 still comes.
    const Case cases[] = {
        {0, {}, {{0, 0}}},
        {1, {1}, {{0, 1}, {1, 1}}},
        {9, {1, 8}, {{0, 9}, {1, 9}, {9, 9}}},
        {10, {1, 8, 1}, {{0, 10}, {1, 10}, {9, 10}, {10, 10}}},
        {18, {1, 8, 8, 1}, {{0, 18}, {1, 18}, {9, 18}, {17, 18}, {18, 18}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.groups);
        Recorder run;
        const ScriptedBackend backend(false, run.recording());
        const TranslationRequest request = request_of(test.groups);
        const std::vector<TranslationGroup> result = run.translate(backend, request);
        EXPECT_EQ(run.batches, test.batches);
        EXPECT_EQ(run.progress, test.progress);
        ASSERT_EQ(result.size(), request.groups.size());
        for (std::size_t index = 0; index < result.size(); ++index) {
            EXPECT_EQ(result[index].id, request.groups[index].id);
            EXPECT_EQ(result[index].text, "t " + request.groups[index].text);
        }
    }
}

TEST(CTranslate2Backend, ChecksForAStopBeforeTouchingTheRequest) {
    Recorder run;
    const ScriptedBackend backend(false, run.recording());
    // Requested before translate starts, so not even the opening report of 0 of 3 may appear.
    run.stop.request_stop();
    EXPECT_THROW(run.translate(backend, request_of(3)), TranslationCancelled);
    EXPECT_TRUE(run.batches.empty());
    EXPECT_TRUE(run.progress.empty());
}

TEST(CTranslate2Backend, PreparesEveryGroupBeforeReportingProgress) {
    Recorder run;
    const ScriptedBackend backend(false, run.recording());
    TranslationRequest request = request_of(12);
    // Index 11 belongs to the third batch of 1, 8 and 3. A backend that prepared batch by batch
    // would have translated nine groups before meeting it, so the empty records below prove that
    // preparation of the whole request comes first.
    request.groups[11].text = "unencodable";
    try {
        run.translate(backend, request);
        ADD_FAILURE() << "translate returned";
    } catch (const TranslationFailed& failure) {
        EXPECT_EQ(failure.reason, TranslationFailureReason::source_encoding_failed);
    }
    EXPECT_TRUE(run.batches.empty());
    EXPECT_TRUE(run.progress.empty());
}

TEST(CTranslate2Backend, AStopDuringAnEngineCallLetsTheBatchFinishAndReportsNoMoreProgress) {
    for (const std::size_t stopping_call : {1U, 2U}) {
        SCOPED_TRACE(stopping_call);
        Recorder run;
        const ScriptedBackend backend(false, run.recording([&run, stopping_call](const TokenBatch& source) {
            // The wrapper has already logged this call, so the size is 1 during the first call and
            // 2 during the second.
            if (run.batches.size() == stopping_call) {
                run.stop.request_stop();
            }
            return echo(source);
        }));
        // The engine function still returns its full answer after the stop, but that batch goes
        // unreported: a stop in call 1 leaves only 0 of 10, and one in call 2 leaves 1 of 10 as
        // the last report.
        EXPECT_THROW(run.translate(backend, request_of(10)), TranslationCancelled);
        EXPECT_EQ(run.batches.size(), stopping_call);
        EXPECT_EQ(run.progress, std::vector<Progress>(stopping_call == 1 ? std::vector<Progress>{{0, 10}}
                                                                         : std::vector<Progress>{{0, 10}, {1, 10}}));
    }
}

TEST(CTranslate2Backend, AStopDuringAProgressReportEndsTheCallBeforeTheNextBatch) {
    Recorder run;
    const ScriptedBackend backend(false, run.recording());
    const TranslationRequest request = request_of(10);
    // Calls the backend directly because Recorder::translate has its own progress function, which
    // cannot request a stop.
    EXPECT_THROW(backend.translate(
                     request,
                     [&run](std::size_t completed, std::size_t total) {
                         run.progress.emplace_back(completed, total);
                         // Nine groups are done after the batches of 1 and 8, so one group remains
                         // and a third engine call would follow if the stop were not checked after
                         // the report.
                         if (completed == 9) {
                             run.stop.request_stop();
                         }
                     },
                     run.stop.get_token()),
                 TranslationCancelled);
    EXPECT_THAT(run.batches, ElementsAre(1U, 8U));
    EXPECT_THAT(run.progress, ElementsAre(Progress{0, 10}, Progress{1, 10}, Progress{9, 10}));
}

TEST(CTranslate2Backend, RejectsAWrongNumberOfResultsAndEmptyTexts) {
    struct Case {
        const char* name;
        ScriptedCall engine_call;
        TranslationFailureReason reason;
    };
    const Case cases[] = {
        {"no result", [](const TokenBatch&) { return std::vector<ctranslate2::TranslationResult>{}; },
         TranslationFailureReason::batch_size_mismatch},
        {"one result too many",
         [](const TokenBatch& source) {
             auto results = echo(source);
             // The first engine call has one source, so this answers two results for one input.
             results.push_back(results.back());
             return results;
         },
         TranslationFailureReason::batch_size_mismatch},
        {"empty output",
         [](const TokenBatch& source) {
             // The number of results is right here, but each hypothesis has no tokens and decodes
             // to an empty text.
             return std::vector<ctranslate2::TranslationResult>(source.size(), result_of({}));
         },
         TranslationFailureReason::empty_translation},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Recorder run;
        const ScriptedBackend backend(false, run.recording(test.engine_call));
        try {
            run.translate(backend, request_of(3));
            ADD_FAILURE() << "translate returned";
        } catch (const TranslationFailed& failure) {
            EXPECT_EQ(failure.reason, test.reason);
        }
        // Each wrong answer already comes in the first batch, which holds one group, so the
        // opening report stays the only one.
        EXPECT_THAT(run.progress, ElementsAre(Progress{0, 3}));
    }
}

TEST(CTranslate2Backend, LetsAnExceptionFromDecodingPassUnchanged) {
    Recorder run;
    const ScriptedBackend backend(false, run.recording([](const TokenBatch& source) {
        // The results have no hypothesis at all, so output() in decode_result throws
        // std::runtime_error. The count matches the sources, which lets the run get past the batch
        // size check and reach decoding.
        return std::vector<ctranslate2::TranslationResult>(source.size());
    }));
    EXPECT_THROW(run.translate(backend, request_of(2)), std::runtime_error);
}

// A text of count sentences of the given number of words each: "W1 W1 W1. W2 W2 W2. ...".
std::string sentences(std::size_t count, std::size_t words) {
    std::string text;
    for (std::size_t sentence = 1; sentence <= count; ++sentence) {
        for (std::size_t word = 0; word < words; ++word) {
            // Only the very first word goes without a leading space, so sentences are also
            // separated by one space. The period joins the last word, and a sentence therefore
            // counts as exactly words tokens in prepare_group.
            text += (text.empty() ? "" : " ") + ("W" + std::to_string(sentence));
        }
        text += '.';
    }
    return text;
}

std::vector<TranslationGroup> translate_texts(const ScriptedBackend& backend, const std::vector<std::string>& texts) {
    TranslationRequest request{"r", "en", "de", {}};
    for (const std::string& text : texts) {
        // The id is the size before the push, so ids run from 0 in the order of texts.
        request.groups.push_back({static_cast<std::int64_t>(request.groups.size()), text});
    }
    return backend.translate(
        request, [](std::size_t, std::size_t) {}, std::stop_token{});
}

TEST(CTranslate2Backend, TranslatesEachSentenceAndKeepsTheBytesAroundThem) {
    struct Case {
        bool sentence_split;
        std::string text;
        std::string translation;
        std::size_t engine_inputs;
    };
    // The first text holds four sentences, since "Mr." does not end one; each gets its own "t"
    // while the spaces and line breaks between them come back byte for byte. Without splitting,
    // the text is one input, and its inner and outer whitespace is lost when the words are joined
    // again. A text of whitespace alone, the no-break space included, returns unchanged in both
    // modes.
    const Case cases[] = {
        {true, "  One. Two!\r\nThree?  Mr. Four five.\n", "  t One. t Two!\r\nt Three?  t Mr. Four five.\n", 4},
        {true, "", "", 0},
        {true, " \t\r\n\u00a0", " \t\r\n\u00a0", 0},
        {false, "  One. Two!\r\nThree?  ", "t One. Two! Three?", 1},
        {false, " \t\r\n\u00a0", " \t\r\n\u00a0", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        Recorder run;
        const ScriptedBackend backend(false, run.recording(), test.sentence_split);
        const std::vector<TranslationGroup> result = translate_texts(backend, {test.text});
        ASSERT_EQ(result.size(), 1U);
        EXPECT_EQ(result[0].text, test.translation);
        EXPECT_FALSE(result[0].is_truncated);
        std::size_t inputs = 0;
        // Adding the batch sizes counts the inputs sent, however they were spread over engine
        // calls.
        for (const std::size_t batch : run.batches) {
            inputs += batch;
        }
        EXPECT_EQ(inputs, test.engine_inputs);
    }
}

TEST(CTranslate2Backend, AnswersBlankGroupsWithTheirOwnTextWithoutTheEngine) {
    for (const bool sentence_split : {true, false}) {
        SCOPED_TRACE(sentence_split);
        Recorder run;
        const ScriptedBackend backend(false, run.recording(), sentence_split);
        TranslationRequest request{"r", "en", "de", {{1, ""}, {2, "g2"}, {3, "  \n"}, {4, "g4"}}};
        const std::vector<TranslationGroup> result = run.translate(backend, request);
        // Group 1 is the whole first batch and is blank, so that batch needs no engine call;
        // groups 2 to 4 form the second, where "g2" and "g4" share one call. Progress counts
        // groups and not inputs, so the blank ones still move it from 0 to 1 and then to 4.
        EXPECT_THAT(run.sources, ElementsAre(ElementsAre(ElementsAre("g2"), ElementsAre("g4"))));
        EXPECT_THAT(run.progress, ElementsAre(Progress{0, 4}, Progress{1, 4}, Progress{4, 4}));
        ASSERT_EQ(result.size(), 4U);
        for (std::size_t index = 0; index < result.size(); ++index) {
            EXPECT_EQ(result[index].id, request.groups[index].id);
        }
        EXPECT_EQ(result[0].text, "");
        EXPECT_EQ(result[1].text, "t g2");
        EXPECT_EQ(result[2].text, "  \n");
        EXPECT_EQ(result[3].text, "t g4");
    }
}

TEST(CTranslate2Backend, MarksAGroupTruncatedWhenASentenceReachesTheInputOrTheDecodingLimit) {
    // The engine answers "Long" with an output of 256 tokens, "Limit" with 255, and everything else with one.
    const ScriptedCall engine = [](const TokenBatch& source) {
        std::vector<ctranslate2::TranslationResult> results;
        for (const std::vector<std::string>& tokens : source) {
            // Looking at the first token is enough: after splitting, "Long text." is an input of
            // its own, and without splitting the text begins with the word.
            const std::size_t length = tokens.front() == "Long" ? 256 : tokens.front() == "Limit" ? 255 : 1;
            results.push_back(result_of(std::vector<std::string>(length, "t")));
        }
        return results;
    };
    // One sentence each, with a period only at the end, so without splitting they reach the engine
    // as single inputs of 1024 and 1025 tokens, on either side of the input limit.
    const std::string words_1024 = sentences(1, 1024);
    const std::string words_1025 = sentences(1, 1025);
    struct Case {
        bool sentence_split;
        std::string text;
        bool truncated;
    };
    // The pairs bracket both limits: an output of 255 tokens leaves the group unmarked and 256
    // marks it, while an unsplit input of 1024 tokens passes and 1025 marks it. In the first row a
    // single long sentence among three is enough to mark the whole group.
    const Case cases[] = {
        {true, "One. Long text. Three.", true},
        {true, "One. Limit text. Three.", false},
        {false, "Long text", true},
        {false, words_1024, false},
        {false, words_1025, true},
        // Cut into sentences of at most the piece limit, so within the input limit.
        {true, words_1025, false},
    };
    for (const Case& test : cases) {
        // Shortened because two of the texts run to a thousand words or more.
        SCOPED_TRACE(test.text.substr(0, 40));
        const ScriptedBackend backend(false, engine, test.sentence_split);
        // "Before." forms the first batch alone, so the tested text shares the second with
        // "After."; a mark that spread to a neighbour in the batch would show in the last group.
        const std::vector<TranslationGroup> result = translate_texts(backend, {"Before.", test.text, "After."});
        EXPECT_THAT(result, ElementsAre(Field(&TranslationGroup::is_truncated, false),
                                        Field(&TranslationGroup::is_truncated, test.truncated),
                                        Field(&TranslationGroup::is_truncated, false)));
    }
}

TEST(CTranslate2Backend, SendsTheSentencesOfABatchInEngineCallsOfBoundedSize) {
    // Short and long sentences mixed, one of them far over the piece limit, in the groups of one batch.
    const std::vector<std::string> texts{"Start.", sentences(30, 1) + " " + sentences(10, 90),
                                         sentences(1, 1000) + " " + sentences(25, 3)};
    Recorder run;
    const ScriptedBackend backend(false, run.recording());
    const std::vector<TranslationGroup> result = translate_texts(backend, texts);

    std::size_t previous_length = 0;
    std::size_t inputs = 0;
    // Call 0 carries "Start.", which is a batch of its own. The calls from 1 on belong to the
    // second batch, made of the other two groups, so the length order is checked across them and
    // "Start." stays out of the input count.
    for (std::size_t call = 1; call < run.sources.size(); ++call) {
        const TokenBatch& batch = run.sources[call];
        SCOPED_TRACE(call);
        EXPECT_LE(batch.size(), CTranslate2Backend::max_call_inputs);
        std::size_t longest = 0;
        for (const std::vector<std::string>& input : batch) {
            // Sorted by length across the calls of a batch.
            EXPECT_GE(input.size(), previous_length);
            previous_length = input.size();
            longest = std::max(longest, input.size());
            EXPECT_LE(input.size(), CTranslate2Backend::piece_token_limit);
        }
        // The bound is on the number of inputs times the longest one, which is the size of the
        // batch once shorter inputs are padded: 8 inputs of up to 90 tokens count as 720. A call
        // with a single input is exempt, as it cannot be divided further.
        EXPECT_TRUE(batch.size() == 1 || batch.size() * longest <= CTranslate2Backend::max_call_tokens);
        // The total checked below is 73: seven pieces of 128 words hold only 896 of the long
        // sentence's 1000, so an eighth piece takes the rest.
        inputs += batch.size();
    }
    // 30 + 10 sentences, and 25 sentences beside the 1000 words cut into pieces of 128 or fewer.
    EXPECT_EQ(inputs, 30U + 10U + 8U + 25U);
    ASSERT_EQ(result.size(), 3U);
    // Cutting an overlong sentence into pieces loses no words, so it must not count as truncation.
    EXPECT_FALSE(result[2].is_truncated);
    // Every word comes back, behind the marker of its piece.
    for (std::size_t index = 0; index < texts.size(); ++index) {
        std::string words;
        std::istringstream translated(result[index].text);
        for (std::string word; translated >> word;) {
            // The source words begin with "W" or are "Start.", so this drops only the markers that
            // echo added. The texts use single spaces throughout, so joining the rest with single
            // spaces must give the source text back exactly.
            if (word != "t") {
                words += (words.empty() ? "" : " ") + word;
            }
        }
        EXPECT_EQ(words, texts[index]);
    }
}

TEST(CTranslate2Backend, AStopBetweenTheEngineCallsOfOneGroupEndsTheTranslationAfterTheRunningCall) {
    Recorder run;
    const ScriptedBackend backend(false, run.recording([&run](const TokenBatch& source) {
        // Takes effect during the first call, while most of the group's sentences are still
        // waiting.
        run.stop.request_stop();
        return echo(source);
    }));
    TranslationRequest request{"r", "en", "de", {{1, sentences(1000, 2)}}};
    EXPECT_THROW(run.translate(backend, request), TranslationCancelled);
    // The thousand sentences of two words fill the first call up to its input limit, and no second
    // call follows. The group is unfinished, so the report 1 of 1 must not appear either.
    EXPECT_THAT(run.batches, ElementsAre(CTranslate2Backend::max_call_inputs));
    EXPECT_THAT(run.progress, ElementsAre(Progress{0, 1}));
}

// How an engine failure must come out, in CPU mode and in CUDA mode.
struct Outcome {
    // The reason below has a meaning only for Kind::failed; for the two GPU kinds expect_outcome
    // checks the exception type alone.
    enum class Kind { failed, gpu_out_of_memory, gpu_initialization_failed } kind = Kind::failed;
    TranslationFailureReason reason = TranslationFailureReason::none;
};
constexpr Outcome failed(TranslationFailureReason reason) {
    return {Outcome::Kind::failed, reason};
}
constexpr Outcome gpu_out_of_memory{Outcome::Kind::gpu_out_of_memory};
constexpr Outcome gpu_initialization_failed{Outcome::Kind::gpu_initialization_failed};

using Reason = TranslationFailureReason;

struct EngineFailure {
    const char* message;  // nullptr: std::bad_alloc
    Outcome cpu;
    Outcome cuda;
};

// Rows that match two patterns settle which one wins. In CUDA mode "cublas ran out of memory"
// counts as lack of memory, and "cuda vocabulary" and "CUDA error: no kernel image is available"
// count as failed initialization; in CPU mode the same messages give the library, vocabulary and
// kernel reasons. Spellings such as "VOCAB" and "Memory Allocation" show that letter case does not
// matter.
const EngineFailure engine_failures[] = {
    {nullptr, failed(Reason::host_out_of_memory), gpu_out_of_memory},
    {"Unable to open file 'model.bin' in model '/missing'", failed(Reason::inference_error),
     failed(Reason::inference_error)},
    {"Vocabulary size 40 does not match", failed(Reason::vocabulary_mismatch), failed(Reason::vocabulary_mismatch)},
    {"missing VOCAB file", failed(Reason::vocabulary_mismatch), failed(Reason::vocabulary_mismatch)},
    {"CUDA failed with error out of memory", failed(Reason::inference_error), gpu_out_of_memory},
    {"Memory Allocation failed on the device", failed(Reason::inference_error), gpu_out_of_memory},
    {"CUBLAS_STATUS_NOT_INITIALIZED", failed(Reason::gpu_library_failure), gpu_initialization_failed},
    {"cuDNN failed with status 3", failed(Reason::gpu_library_failure), gpu_initialization_failed},
    {"cuRAND error", failed(Reason::gpu_library_failure), failed(Reason::gpu_library_failure)},
    {"no kernel image is available for execution on the device", failed(Reason::gpu_kernel_unavailable),
     failed(Reason::gpu_kernel_unavailable)},
    {"CUDA error: no kernel image is available", failed(Reason::gpu_kernel_unavailable), gpu_initialization_failed},
    {"invalid device function", failed(Reason::gpu_kernel_unavailable), failed(Reason::gpu_kernel_unavailable)},
    {"The GPU driver is too old", failed(Reason::inference_error), gpu_initialization_failed},
    {"no GPU device is available", failed(Reason::inference_error), gpu_initialization_failed},
    {"unsupported device Device::CUDA", failed(Reason::inference_error), gpu_initialization_failed},
    {"cuda vocabulary", failed(Reason::vocabulary_mismatch), gpu_initialization_failed},
    {"cublas ran out of memory", failed(Reason::gpu_library_failure), gpu_out_of_memory},
    {"", failed(Reason::inference_error), failed(Reason::inference_error)},
};

// Being noreturn, it can end a lambda that promises a value without a return statement after it.
[[noreturn]] void throw_engine_failure(const EngineFailure& failure) {
    if (failure.message == nullptr) {
        throw std::bad_alloc();
    }
    throw std::runtime_error(failure.message);
}

// Runs the action and checks that it throws the expected outcome.
void expect_outcome(const std::function<void()>& action, const Outcome& expected) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const TranslationFailed& failure) {
        EXPECT_EQ(expected.kind, Outcome::Kind::failed);
        EXPECT_EQ(failure.reason, expected.reason);
    } catch (const GpuOutOfMemory&) {
        EXPECT_EQ(expected.kind, Outcome::Kind::gpu_out_of_memory);
    } catch (const GpuInitializationFailed&) {
        EXPECT_EQ(expected.kind, Outcome::Kind::gpu_initialization_failed);
    }
}

TEST(CTranslate2Backend, MapsEngineFailuresWhileLoading) {
    for (const EngineFailure& failure : engine_failures) {
        SCOPED_TRACE(failure.message == nullptr ? "std::bad_alloc" : failure.message);
        for (const bool cuda : {false, true}) {
            expect_outcome(
                [&] {
                    // The factory throws before a backend exists, so the cuda argument is the only
                    // thing that tells the mapping which mode applies.
                    create_ctranslate2_backend(cuda, [&]() -> std::unique_ptr<TranslationBackend> {
                        throw_engine_failure(failure);
                    });
                },
                cuda ? failure.cuda : failure.cpu);
        }
    }
}

TEST(CTranslate2Backend, MapsEngineFailuresWhileTranslating) {
    for (const EngineFailure& failure : engine_failures) {
        SCOPED_TRACE(failure.message == nullptr ? "std::bad_alloc" : failure.message);
        for (const bool cuda : {false, true}) {
            Recorder run;
            // The flag sets only the backend's mode; the translator itself is still created for
            // the CPU, so the CUDA column runs without a GPU.
            const ScriptedBackend backend(cuda, run.recording([&failure](const TokenBatch& source) {
                // "g1" is the first input of the second batch. The first batch succeeds, so the
                // failure comes in the middle of a run and the report 1 of 5 must already have
                // been made.
                if (source.front().front() == "g1") {
                    throw_engine_failure(failure);
                }
                return echo(source);
            }));
            expect_outcome([&] { run.translate(backend, request_of(5)); }, cuda ? failure.cuda : failure.cpu);
            EXPECT_THAT(run.progress, ElementsAre(Progress{0, 5}, Progress{1, 5}));
        }
    }
}

TEST(CTranslate2Backend, PassesOwnFailuresThroughUnchanged) {
    // CUDA mode is used for both halves, the first failing in the factory and the second in the
    // engine call. A TranslationFailed from either place must keep its reason and not go through
    // the mapping for engine exceptions.
    expect_outcome(
        [] {
            create_ctranslate2_backend(true, []() -> std::unique_ptr<TranslationBackend> {
                throw TranslationFailed{Reason::tokenizer_load_failed};
            });
        },
        failed(Reason::tokenizer_load_failed));
    Recorder run;
    const ScriptedBackend backend(true,
                                  run.recording([](const TokenBatch&) -> std::vector<ctranslate2::TranslationResult> {
                                      throw TranslationFailed{Reason::detokenization_failed};
                                  }));
    expect_outcome([&] { run.translate(backend, request_of(1)); }, failed(Reason::detokenization_failed));
}

TEST(CTranslate2Backend, CreatingABackendSwitchesEngineLoggingOffAndReturnsTheFactorysBackend) {
    // Raised first, because the check for Off would otherwise pass with a logger that was silent
    // from the start. The level is global to the process and stays Off afterwards.
    ctranslate2::set_log_level(ctranslate2::LogLevel::Info);
    std::unique_ptr<TranslationBackend> backend =
        create_ctranslate2_backend(false, [] { return std::make_unique<ScriptedBackend>(false, echo); });
    EXPECT_EQ(ctranslate2::get_log_level(), ctranslate2::LogLevel::Off);
    Recorder run;
    const std::vector<TranslationGroup> result = run.translate(*backend, request_of(2));
    ASSERT_EQ(result.size(), 2U);
    // The leading "t" comes from echo, which shows that the returned object is the factory's
    // ScriptedBackend and that it still works after creation.
    EXPECT_EQ(result[1].text, "t g1");
}

TEST(CTranslate2Backend, OnlyTheExactNameCudaSelectsTheGpu) {
    EXPECT_TRUE(selects_cuda("cuda"));
    // Other letter case or a stray space must not select the GPU, so the name has to be compared
    // without trimming or case folding.
    for (const char* provider : {"CUDA", "cuda ", " cuda", "cpu", "vulkan", ""}) {
        EXPECT_FALSE(selects_cuda(provider)) << provider;
    }
}

TEST(CTranslate2Backend, TranslatesConcurrentRequestsOnOneBackend) {
    // Uses echo directly, since it keeps no state; a Recorder would have its vectors changed by
    // several threads at once.
    const ScriptedBackend backend(false, echo);
    const TranslationRequest request = request_of(17);
    // Sized before the threads start and not resized later, so each thread can hold a reference to
    // its own element and write it without a lock.
    std::vector<std::vector<TranslationGroup>> results(4);
    {
        // The jthread destructors join at the end of this block, so the results are complete
        // before the checks below read them.
        std::vector<std::jthread> threads;
        for (auto& result : results) {
            threads.emplace_back([&backend, &request, &result] {
                result = backend.translate(
                    request, [](std::size_t, std::size_t) {}, std::stop_token{});
            });
        }
    }
    for (const auto& result : results) {
        ASSERT_EQ(result.size(), 17U);
        // The last of 17 groups, from the third batch of 1, 8 and 8, so each thread must have got
        // through all of its batches.
        EXPECT_EQ(result[16].text, "t g16");
    }
}

}  // namespace
}  // namespace halvora

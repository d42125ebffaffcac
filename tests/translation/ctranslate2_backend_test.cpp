#include "translation/ctranslate2_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sentencepiece_processor.h>

#include <ctranslate2/logging.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvora {
namespace {

using ::testing::ElementsAre;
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

// A backend of the base class whose engine call is replaced: a group becomes the one token of its text,
// the engine call is the test's function, and the output's tokens are joined by spaces.
class ScriptedBackend final : public CTranslate2Backend {
public:
    ScriptedBackend(bool cuda_mode, ScriptedCall scripted_call)
        : CTranslate2Backend(std::make_unique<ctranslate2::Translator>(std::string(HALVORA_TEST_MODELS_DIR) +
                                                                           "/tiny-m2m100",
                                                                       ctranslate2::Device::CPU,
                                                                       ctranslate2::ComputeType::INT8),
                             std::make_unique<sentencepiece::SentencePieceProcessor>(), cuda_mode, {}),
          engine_call_(std::move(scripted_call)) {}

protected:
    PreparedGroup prepare_group(const TranslationRequest& /*request*/, const TranslationGroup& group) const override {
        if (group.text == "unencodable") {
            throw TranslationFailed{TranslationFailureReason::source_encoding_failed};
        }
        return PreparedGroup{{group.text}, {}};
    }

    std::vector<ctranslate2::TranslationResult> translate_batch(
        const TokenBatch& source, const TokenBatch& /*target_prefix*/,
        const ctranslate2::TranslationOptions& options) const override {
        EXPECT_EQ(options.beam_size, 5U);
        EXPECT_EQ(options.num_hypotheses, 1U);
        EXPECT_FALSE(options.return_end_token);
        return engine_call_(source);
    }

    std::string decode_result(const TranslationRequest& /*request*/,
                              const ctranslate2::TranslationResult& result) const override {
        std::string text;
        for (const std::string& token : result.output()) {
            text += (text.empty() ? "" : " ") + token;
        }
        return text;
    }

private:
    ScriptedCall engine_call_;
};

TranslationRequest request_of(std::size_t count) {
    TranslationRequest request{"r", "en", "de", {}};
    for (std::size_t index = 0; index < count; ++index) {
        request.groups.push_back({static_cast<std::int64_t>(index) * 10 - 3, "g" + std::to_string(index)});
    }
    return request;
}

// Runs translate and records the batch sizes the engine saw and every progress call.
struct Recorder {
    std::vector<std::size_t> batches;
    std::vector<Progress> progress;
    std::stop_source stop;

    ScriptedCall recording(ScriptedCall inner = echo) {
        return [this, inner](const TokenBatch& source) {
            batches.push_back(source.size());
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
    run.stop.request_stop();
    EXPECT_THROW(run.translate(backend, request_of(3)), TranslationCancelled);
    EXPECT_TRUE(run.batches.empty());
    EXPECT_TRUE(run.progress.empty());
}

TEST(CTranslate2Backend, PreparesEveryGroupBeforeReportingProgress) {
    Recorder run;
    const ScriptedBackend backend(false, run.recording());
    TranslationRequest request = request_of(12);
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
            if (run.batches.size() == stopping_call) {
                run.stop.request_stop();
            }
            return echo(source);
        }));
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
    EXPECT_THROW(backend.translate(
                     request,
                     [&run](std::size_t completed, std::size_t total) {
                         run.progress.emplace_back(completed, total);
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
             results.push_back(results.back());
             return results;
         },
         TranslationFailureReason::batch_size_mismatch},
        {"empty output",
         [](const TokenBatch& source) {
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
        EXPECT_THAT(run.progress, ElementsAre(Progress{0, 3}));
    }
}

TEST(CTranslate2Backend, LetsAnExceptionFromDecodingPassUnchanged) {
    Recorder run;
    const ScriptedBackend backend(false, run.recording([](const TokenBatch& source) {
        return std::vector<ctranslate2::TranslationResult>(source.size());
    }));
    EXPECT_THROW(run.translate(backend, request_of(2)), std::runtime_error);
}

// How an engine failure must come out, in CPU mode and in CUDA mode.
struct Outcome {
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
            const ScriptedBackend backend(cuda, run.recording([&failure](const TokenBatch& source) {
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
    ctranslate2::set_log_level(ctranslate2::LogLevel::Info);
    std::unique_ptr<TranslationBackend> backend =
        create_ctranslate2_backend(false, [] { return std::make_unique<ScriptedBackend>(false, echo); });
    EXPECT_EQ(ctranslate2::get_log_level(), ctranslate2::LogLevel::Off);
    Recorder run;
    const std::vector<TranslationGroup> result = run.translate(*backend, request_of(2));
    ASSERT_EQ(result.size(), 2U);
    EXPECT_EQ(result[1].text, "t g1");
}

TEST(CTranslate2Backend, OnlyTheExactNameCudaSelectsTheGpu) {
    EXPECT_TRUE(selects_cuda("cuda"));
    for (const char* provider : {"CUDA", "cuda ", " cuda", "cpu", "vulkan", ""}) {
        EXPECT_FALSE(selects_cuda(provider)) << provider;
    }
}

TEST(CTranslate2Backend, TranslatesConcurrentRequestsOnOneBackend) {
    const ScriptedBackend backend(false, echo);
    const TranslationRequest request = request_of(17);
    std::vector<std::vector<TranslationGroup>> results(4);
    {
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
        EXPECT_EQ(result[16].text, "t g16");
    }
}

}  // namespace
}  // namespace halvora

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvora {

// One unit of text: on the request side the source text, on the result side its translation.
struct TranslationGroup {
    std::int64_t id = 0;
    std::string text;
    // Result side: part of the text was cut off, because a sentence reached the engine's input or output limit.
    bool is_truncated = false;
};

// A translate frame as the worker accepted it; backends only read it.
struct TranslationRequest {
    std::string request_id;
    std::string source_language;
    std::string target_language;
    std::vector<TranslationGroup> groups;
};

// Why a backend cannot translate. The numbers reach the log and never change.
enum class TranslationFailureReason : std::int32_t {
    none = 0,
    engine_unavailable = 1,
    tokenizer_load_failed = 2,
    unsupported_language = 3,
    source_encoding_failed = 4,
    detokenization_failed = 5,
    target_language_token_missing = 6,
    empty_translation = 7,
    batch_size_mismatch = 8,
    host_out_of_memory = 9,
    vocabulary_mismatch = 10,
    gpu_kernel_unavailable = 11,
    gpu_library_failure = 12,
    inference_error = 13,
    fixture_failure = 14,
};

// Backend outcomes other than a result. Thrown by value, caught by reference; deliberately not std::exception.
struct TranslationFailed {
    TranslationFailureReason reason = TranslationFailureReason::none;
};
struct TranslationCancelled {};
struct GpuOutOfMemory {};
struct GpuInitializationFailed {};

struct CTranslate2BackendOptions {
    std::string model_path;
    std::string tokenizer_path;
    std::string compute_provider = "cpu";
    std::unordered_map<std::string, std::string> language_map;
    // Translate sentence by sentence; otherwise each group goes to the engine as one input.
    bool sentence_split = true;
};

struct LlamaCppBackendOptions {
    std::string model_path;
    std::string compute_provider;
    std::unordered_map<std::string, std::string> language_map;
    std::unordered_map<std::string, std::string> language_code_map;
    std::string prompt_template;
};

struct FixtureOptions {
    std::int64_t delay_ms = 0;
    bool fail = false;
    bool ignore_cancellation = false;
    bool hold_until_cancel = false;
    std::int32_t protocol_version = 1;
};

using ProgressCallback = std::function<void(std::size_t completed, std::size_t total)>;

// The one operation every backend offers. translate runs concurrently on one object from several
// request threads, so implementations keep only state that is read-only after construction.
class TranslationBackend {
public:
    TranslationBackend() = default;
    TranslationBackend(const TranslationBackend&) = delete;
    TranslationBackend& operator=(const TranslationBackend&) = delete;
    virtual ~TranslationBackend() = default;

    // Returns one group per request group, in request order, with the request group's id.
    // Reports progress as (completed, total), ends early with TranslationCancelled when a stop is
    // requested, and reports failures with TranslationFailed, GpuOutOfMemory or GpuInitializationFailed.
    virtual std::vector<TranslationGroup> translate(const TranslationRequest& request, const ProgressCallback& progress,
                                                    std::stop_token stop) const = 0;
};

std::unique_ptr<TranslationBackend> create_m2m100_backend(CTranslate2BackendOptions options);
std::unique_ptr<TranslationBackend> create_t5_backend(CTranslate2BackendOptions options);

// The llama-cpp engine is accepted on the command line but not available: always throws
// TranslationFailed with engine_unavailable.
std::unique_ptr<TranslationBackend> create_llama_cpp_backend(LlamaCppBackendOptions options);

}  // namespace halvora

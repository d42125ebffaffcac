#include "translation/ctranslate2_backend.h"

#include <sentencepiece_processor.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>

#include <ctranslate2/devices.h>
#include <ctranslate2/logging.h>
#include <ctranslate2/types.h>

namespace halvora {
namespace {

std::string normalized_error(const std::exception& error) {
    std::string message = error.what();
    for (char& byte : message) {
        byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
    }
    return message;
}

bool contains_any(std::string_view message, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [message](std::string_view word) { return message.find(word) != std::string_view::npos; });
}

bool is_gpu_out_of_memory(std::string_view message) {
    return contains_any(message, {"out of memory", "memory allocation"});
}

bool is_gpu_initialization_failure(std::string_view message) {
    return contains_any(message, {"cuda", "cudnn", "cublas", "gpu driver", "gpu device"});
}

TranslationFailureReason classify(const std::exception& error) {
    const std::string message = normalized_error(error);
    if (contains_any(message, {"vocabulary", "vocab"})) {
        return TranslationFailureReason::vocabulary_mismatch;
    }
    if (contains_any(message, {"no kernel image", "invalid device function"})) {
        return TranslationFailureReason::gpu_kernel_unavailable;
    }
    if (contains_any(message, {"cublas", "cudnn", "curand"})) {
        return TranslationFailureReason::gpu_library_failure;
    }
    return TranslationFailureReason::inference_error;
}

// Rethrows the engine exception in flight as a backend failure. Call only inside a catch block.
[[noreturn]] void throw_engine_failure(bool uses_cuda) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        if (uses_cuda) {
            throw GpuOutOfMemory{};
        }
        throw TranslationFailed{TranslationFailureReason::host_out_of_memory};
    } catch (const std::exception& error) {
        if (uses_cuda) {
            const std::string message = normalized_error(error);
            if (is_gpu_out_of_memory(message)) {
                throw GpuOutOfMemory{};
            }
            if (is_gpu_initialization_failure(message)) {
                throw GpuInitializationFailed{};
            }
        }
        throw TranslationFailed{classify(error)};
    }
}

ctranslate2::TranslationOptions engine_options() {
    ctranslate2::TranslationOptions options;
    options.beam_size = 5;
    return options;
}

void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw TranslationCancelled{};
    }
}

// SentencePiece reports most load failures by status, but throws for some (a directory, for one): both
// mean that the tokenizer does not load.
bool load_tokenizer(sentencepiece::SentencePieceProcessor& tokenizer, const std::string& path) {
    try {
        return tokenizer.Load(path).ok();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool selects_cuda(const std::string& compute_provider) {
    return compute_provider == "cuda";
}

CTranslate2Backend::CTranslate2Backend(CTranslate2BackendOptions options, EngineCall engine_call)
    : CTranslate2Backend(std::make_unique<ctranslate2::Translator>(options.model_path,
                                                                   selects_cuda(options.compute_provider)
                                                                       ? ctranslate2::Device::CUDA
                                                                       : ctranslate2::Device::CPU,
                                                                   ctranslate2::ComputeType::INT8),
                         std::make_unique<sentencepiece::SentencePieceProcessor>(),
                         selects_cuda(options.compute_provider), std::move(options.language_map)) {
    if (!load_tokenizer(*tokenizer_, options.tokenizer_path)) {
        throw TranslationFailed{TranslationFailureReason::tokenizer_load_failed};
    }
    engine_call_ = std::move(engine_call);
}

CTranslate2Backend::CTranslate2Backend(std::unique_ptr<ctranslate2::Translator> translator,
                                       std::unique_ptr<sentencepiece::SentencePieceProcessor> tokenizer, bool uses_cuda,
                                       std::unordered_map<std::string, std::string> language_map)
    : translator_(std::move(translator)),
      tokenizer_(std::move(tokenizer)),
      uses_cuda_(uses_cuda),
      language_map_(std::move(language_map)) {}

CTranslate2Backend::~CTranslate2Backend() = default;

std::string CTranslate2Backend::mapped_language(const std::string& code) const {
    const auto entry = language_map_.find(code);
    if (entry == language_map_.end()) {
        throw TranslationFailed{TranslationFailureReason::unsupported_language};
    }
    return entry->second;
}

std::vector<TranslationGroup> CTranslate2Backend::translate(const TranslationRequest& request,
                                                            const ProgressCallback& progress,
                                                            std::stop_token stop) const {
    throw_if_stopped(stop);

    const std::size_t total = request.groups.size();
    TokenBatch sources;
    TokenBatch prefixes;
    sources.reserve(total);
    prefixes.reserve(total);
    for (const TranslationGroup& group : request.groups) {
        PreparedGroup prepared = prepare_group(request, group);
        sources.push_back(std::move(prepared.source_tokens));
        prefixes.push_back(std::move(prepared.target_prefix));
    }
    progress(0, total);

    const ctranslate2::TranslationOptions options = engine_options();
    std::vector<TranslationGroup> translated;
    translated.reserve(total);
    for (std::size_t start = 0; start < total;) {
        throw_if_stopped(stop);
        const std::size_t end = std::min(start == 0 ? first_batch_size : start + batch_size, total);
        const auto first = static_cast<std::ptrdiff_t>(start);
        const auto last = static_cast<std::ptrdiff_t>(end);
        const TokenBatch source_batch(sources.begin() + first, sources.begin() + last);
        const TokenBatch prefix_batch(prefixes.begin() + first, prefixes.begin() + last);

        std::vector<ctranslate2::TranslationResult> results;
        try {
            results = engine_call_ ? engine_call_(source_batch, prefix_batch)
                                   : translate_batch(source_batch, prefix_batch, options);
        } catch (...) {
            throw_engine_failure(uses_cuda_);
        }
        throw_if_stopped(stop);
        if (results.size() != end - start) {
            throw TranslationFailed{TranslationFailureReason::batch_size_mismatch};
        }
        for (std::size_t index = 0; index < results.size(); ++index) {
            throw_if_stopped(stop);
            std::string text = decode_result(request, results[index]);
            if (text.empty()) {
                throw TranslationFailed{TranslationFailureReason::empty_translation};
            }
            translated.push_back(TranslationGroup{request.groups[start + index].id, std::move(text)});
        }
        throw_if_stopped(stop);
        progress(translated.size(), total);
        start = end;
    }
    throw_if_stopped(stop);
    return translated;
}

std::unique_ptr<TranslationBackend> create_ctranslate2_backend(bool uses_cuda, const BackendFactory& factory) {
    ctranslate2::set_log_level(ctranslate2::LogLevel::Off);
    try {
        return factory();
    } catch (const std::exception&) {
        throw_engine_failure(uses_cuda);
    }
}

}  // namespace halvora

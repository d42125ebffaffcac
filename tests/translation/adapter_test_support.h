/*
 * Lets adapter tests load a model and use a tokenizer while the engine's answers come from a
 * script. scripted_adapter hands the factory an engine call that forwards to
 * ScriptedEngine::answer; a test then runs translate_all or failure_of on the adapter and reads
 * the recorded sources and prefixes from the script. pieces_of and text_of go to sentencepiece
 * directly, so expected tokens and texts can be worked out without the adapter.
 */
#pragma once

#include <sentencepiece_processor.h>

#include <ctranslate2/translation.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "translation/ctranslate2_backend.h"
#include "translation/translation_backend.h"

// Shared pieces of the model adapter tests, which replace the adapter's engine call by a script.
namespace halvora::translation_test {

inline const std::string models_dir = HALVORA_TEST_MODELS_DIR;

// What the scripted engine call saw, and what it answers: one hypothesis per source sequence.
struct ScriptedEngine {
    // Both lists grow across engine calls and are not cleared by answer, so entry i of sources
    // belongs to entry i of prefixes whatever the batching was.
    TokenBatch sources;
    TokenBatch prefixes;
    // Must be set before a call with at least one source: invoking an empty std::function throws
    // std::bad_function_call.
    std::function<std::vector<std::string>(const std::vector<std::string>& source,
                                           const std::vector<std::string>& prefix)>
        hypothesis;

    std::vector<ctranslate2::TranslationResult> answer(const TokenBatch& source, const TokenBatch& prefix) {
        std::vector<ctranslate2::TranslationResult> results;
        for (std::size_t index = 0; index < source.size(); ++index) {
            sources.push_back(source[index]);
            // Indexed by the position in source, so prefix needs at least as many entries as
            // source.
            prefixes.push_back(prefix[index]);
            results.emplace_back();
            results.back().hypotheses.push_back(hypothesis(source[index], prefix[index]));
        }
        return results;
    }
};

inline CTranslate2BackendOptions adapter_options(const std::string& tokenizer_path,
                                                 std::unordered_map<std::string, std::string> language_map) {
    // The model only has to load: the engine call is scripted.
    return CTranslate2BackendOptions{models_dir + "/tiny-m2m100", tokenizer_path, "cpu", std::move(language_map)};
}

// The adapter that `factory` makes, with its engine call answered by `script`.
inline std::unique_ptr<TranslationBackend> scripted_adapter(
    std::unique_ptr<TranslationBackend> (*factory)(CTranslate2BackendOptions, EngineCall),
    const std::string& tokenizer_path, std::unordered_map<std::string, std::string> language_map,
    ScriptedEngine& script) {
    // The engine call holds script by reference, so script must outlive the use of the returned
    // adapter.
    return factory(adapter_options(tokenizer_path, std::move(language_map)),
                   [&script](const TokenBatch& source, const TokenBatch& prefix) {
                       return script.answer(source, prefix);
                   });
}

inline std::vector<std::string> pieces_of(const sentencepiece::SentencePieceProcessor& tokenizer,
                                          const std::string& text) {
    std::vector<std::string> pieces;
    // Encode reports failure through its status; without this check a test would go on comparing
    // whatever pieces holds.
    if (!tokenizer.Encode(text, &pieces).ok()) {
        throw std::runtime_error("encoding failed");
    }
    return pieces;
}

inline std::string text_of(const sentencepiece::SentencePieceProcessor& tokenizer,
                           const std::vector<std::string>& pieces) {
    std::string text;
    if (!tokenizer.Decode(pieces, &text).ok()) {
        throw std::runtime_error("decoding failed");
    }
    return text;
}

// Keeps the order of the groups and drops their ids and truncation flags.
inline std::vector<std::string> texts_of(const std::vector<TranslationGroup>& groups) {
    std::vector<std::string> texts;
    for (const TranslationGroup& group : groups) {
        texts.push_back(group.text);
    }
    return texts;
}

// The reason of the TranslationFailed that translate throws; none when it throws nothing.
inline TranslationFailureReason failure_of(const TranslationBackend& backend, const TranslationRequest& request,
                                           std::size_t* progress_calls = nullptr) {
    // An exception of an unrelated type passes through to the caller, so it cannot be mistaken for
    // the result none.
    try {
        backend.translate(
            request,
            [progress_calls](std::size_t, std::size_t) {
                if (progress_calls != nullptr) {
                    // Adds to the caller's count without resetting it, and keeps the reports made
                    // before a failure.
                    ++*progress_calls;
                }
            },
            std::stop_token{});
    } catch (const TranslationFailed& failure) {
        return failure.reason;
    }
    return TranslationFailureReason::none;
}

// The default stop token has no stop state, so a run started here cannot be cancelled.
inline std::vector<TranslationGroup> translate_all(const TranslationBackend& backend,
                                                   const TranslationRequest& request) {
    return backend.translate(
        request, [](std::size_t, std::size_t) {}, std::stop_token{});
}

}  // namespace halvora::translation_test

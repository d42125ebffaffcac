/*
 * Adapts the shared CTranslate2 backend to T5-style models by overriding three steps: preparing a
 * group's tokens, calling the translator and turning output tokens back into text. SentencePiece
 * does the conversion both ways, while the end and padding tokens are handled here by hand.
 * Failures in encoding or decoding leave as TranslationFailed with a reason.
 */
#include <sentencepiece_processor.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "translation/ctranslate2_backend.h"
#include "translation/translation_backend.h"

namespace halvora {
namespace {

constexpr const char* end_token = "</s>";
constexpr const char* pad_token = "<pad>";

// T5-style multilingual models: the target language is named by a "<2xx> " marker in front of the source
// text, and the decoder needs no prefix.
class T5Backend : public CTranslate2Backend {
public:
    T5Backend(CTranslate2BackendOptions options, EngineCall engine_call)
        : CTranslate2Backend(std::move(options), std::move(engine_call)) {}

protected:
    PreparedGroup prepare_group(const TranslationRequest& request, const TranslationGroup& group) const override {
        // If the language maps to "de" and the text is "Hello", the prompt is "<2de> Hello".
        const std::string prompt = "<2" + mapped_language(request.target_language) + "> " + group.text;
        PreparedGroup prepared;
        if (!tokenizer().Encode(prompt, &prepared.source_tokens).ok()) {
            throw TranslationFailed{TranslationFailureReason::source_encoding_failed};
        }
        // Encode is given only the prompt, so the end marker is added as a separate token
        // afterwards.
        prepared.source_tokens.emplace_back(end_token);
        return prepared;
    }

    std::vector<ctranslate2::TranslationResult> translate_batch(
        const TokenBatch& source, const TokenBatch& /*target_prefix*/,
        const ctranslate2::TranslationOptions& options) const override {
        // A maximum batch size of 0 tells CTranslate2 not to split the batch further.
        return translator().translate_batch(source, options, 0, ctranslate2::BatchType::Examples);
    }

    std::string decode_result(const TranslationRequest& /*request*/,
                              const ctranslate2::TranslationResult& result) const override {
        std::vector<std::string> pieces;
        for (const std::string& token : result.output()) {
            // Everything from the first end token on is dropped, whereas padding is skipped
            // wherever it occurs before that.
            if (token == end_token) {
                break;
            }
            if (token != pad_token) {
                pieces.push_back(token);
            }
        }
        // Output such as "<pad>", "</s>" leaves no pieces and is reported as a failure, not
        // returned as empty text.
        if (pieces.empty()) {
            throw TranslationFailed{TranslationFailureReason::empty_translation};
        }
        std::string text;
        if (!tokenizer().Decode(pieces, &text).ok()) {
            throw TranslationFailed{TranslationFailureReason::detokenization_failed};
        }
        return text;
    }
};

}  // namespace

std::unique_ptr<TranslationBackend> create_t5_backend(CTranslate2BackendOptions options) {
    return create_adapter<T5Backend>(std::move(options), EngineCall{});
}

std::unique_ptr<TranslationBackend> create_t5_backend(CTranslate2BackendOptions options, EngineCall engine_call) {
    return create_adapter<T5Backend>(std::move(options), std::move(engine_call));
}

}  // namespace halvora

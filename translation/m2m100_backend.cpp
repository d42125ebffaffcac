/*
 * Adapts CTranslate2Backend to models that mark languages with tokens. prepare_group turns a group
 * into source tokens and a target prefix, translate_batch passes such batches to the translator,
 * and decode_result turns a hypothesis back into text. The prefix and the check on the output both
 * use language_token, so they agree on the expected token.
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

// Multilingual models that name languages by tokens "__xx__": the source ends with the source-language
// token, the decoder is forced to start with the target-language token, and the output begins with it.
class M2m100Backend : public CTranslate2Backend {
public:
    M2m100Backend(CTranslate2BackendOptions options, EngineCall engine_call)
        : CTranslate2Backend(std::move(options), std::move(engine_call)) {}

protected:
    PreparedGroup prepare_group(const TranslationRequest& request, const TranslationGroup& group) const override {
        PreparedGroup prepared;
        if (!tokenizer().Encode(group.text, &prepared.source_tokens).ok()) {
            throw TranslationFailed{TranslationFailureReason::source_encoding_failed};
        }
        // The order matters: the text's pieces come first, then the end token, then the source
        // language. With "en" mapped to itself, the sequence ends in "</s>", "__en__".
        prepared.source_tokens.emplace_back(end_token);
        prepared.source_tokens.push_back(language_token(request.source_language));
        prepared.target_prefix.push_back(language_token(request.target_language));
        return prepared;
    }

    std::vector<ctranslate2::TranslationResult> translate_batch(
        const TokenBatch& source, const TokenBatch& target_prefix,
        const ctranslate2::TranslationOptions& options) const override {
        // A maximum batch size of 0 sets no limit, so the batch is not split again by size.
        return translator().translate_batch(source, target_prefix, options, 0, ctranslate2::BatchType::Examples);
    }

    std::string decode_result(const TranslationRequest& request,
                              const ctranslate2::TranslationResult& result) const override {
        const std::vector<std::string>& hypothesis = result.output();
        const std::string target_token = language_token(request.target_language);
        // The empty test must come first, because front() on an empty vector is undefined.
        if (hypothesis.empty() || hypothesis.front() != target_token) {
            throw TranslationFailed{TranslationFailureReason::target_language_token_missing};
        }
        // The language token is dropped so that it does not show up in the translation. A
        // hypothesis holding nothing else leaves no pieces to decode.
        const std::vector<std::string> pieces(hypothesis.begin() + 1, hypothesis.end());
        std::string text;
        if (!tokenizer().Decode(pieces, &text).ok()) {
            throw TranslationFailed{TranslationFailureReason::detokenization_failed};
        }
        return text;
    }

private:
    // The code is mapped before it is wrapped, so one that maps to "de" gives "__de__".
    std::string language_token(const std::string& code) const { return "__" + mapped_language(code) + "__"; }
};

}  // namespace

std::unique_ptr<TranslationBackend> create_m2m100_backend(CTranslate2BackendOptions options) {
    return create_adapter<M2m100Backend>(std::move(options), EngineCall{});
}

std::unique_ptr<TranslationBackend> create_m2m100_backend(CTranslate2BackendOptions options, EngineCall engine_call) {
    return create_adapter<M2m100Backend>(std::move(options), std::move(engine_call));
}

}  // namespace halvora

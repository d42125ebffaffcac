#pragma once

#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ctranslate2/translator.h>

#include "translation/translation_backend.h"

namespace sentencepiece {
class SentencePieceProcessor;
}

namespace halvora {

// The token lists of one group, ready for the engine.
struct PreparedGroup {
    std::vector<std::string> source_tokens;
    // Tokens the output must start with; empty when the model needs none.
    std::vector<std::string> target_prefix;
};

using TokenBatch = std::vector<std::vector<std::string>>;

// Stands in for the engine call of a model adapter: receives the batch the adapter would hand to the engine
// and returns the results to decode. Lets tests script a model's output.
using EngineCall = std::function<std::vector<ctranslate2::TranslationResult>(const TokenBatch& source,
                                                                             const TokenBatch& target_prefix)>;

// Common base of the backends that translate with a CTranslate2 model and a SentencePiece tokenizer.
// It runs the whole translate operation (tokenizing, batching, progress, cancellation, error mapping);
// a model family supplies how a group becomes tokens, which engine call to make and how an output
// becomes text. Read-only after construction, so translate runs concurrently on one object.
class CTranslate2Backend : public TranslationBackend {
public:
    // Groups in the first batch, so that the first progress report comes early.
    static constexpr std::size_t first_batch_size = 1;
    // Groups in every later batch. Progress is reported after each batch.
    static constexpr std::size_t batch_size = 8;
    // The most source tokens (the adapter's own tokens included) of one engine input when translating
    // sentence by sentence. Longer sentences are cut into pieces of at most this size, which fit the engine's
    // input limit and whose translations fit its decoding limit.
    static constexpr std::size_t piece_token_limit = 128;
    // One engine call carries at most this many inputs, and at most this many tokens counted as inputs
    // times the longest input (the padded batch), so that memory stays flat however long a group is.
    static constexpr std::size_t max_call_inputs = 16;
    static constexpr std::size_t max_call_tokens = 1024;

    // Loads the model (on CUDA when compute_provider is exactly "cuda", else on the CPU, with INT8 weights)
    // and the tokenizer. Engine exceptions propagate unchanged; a tokenizer that does not load throws
    // TranslationFailed with tokenizer_load_failed. A non-empty engine_call replaces translate_batch.
    explicit CTranslate2Backend(CTranslate2BackendOptions options, EngineCall engine_call = {});
    // From engine objects that are already loaded; uses_cuda decides how engine exceptions are mapped.
    CTranslate2Backend(std::unique_ptr<ctranslate2::Translator> translator,
                       std::unique_ptr<sentencepiece::SentencePieceProcessor> tokenizer, bool uses_cuda,
                       std::unordered_map<std::string, std::string> language_map, bool sentence_split = true);
    ~CTranslate2Backend() override;

    std::vector<TranslationGroup> translate(const TranslationRequest& request, const ProgressCallback& progress,
                                            std::stop_token stop) const final;

protected:
    virtual PreparedGroup prepare_group(const TranslationRequest& request, const TranslationGroup& group) const = 0;
    virtual std::vector<ctranslate2::TranslationResult> translate_batch(
        const TokenBatch& source, const TokenBatch& target_prefix,
        const ctranslate2::TranslationOptions& options) const = 0;
    virtual std::string decode_result(const TranslationRequest& request,
                                      const ctranslate2::TranslationResult& result) const = 0;

    ctranslate2::Translator& translator() const { return *translator_; }
    const sentencepiece::SentencePieceProcessor& tokenizer() const { return *tokenizer_; }

    // The model's code for a request language; TranslationFailed with unsupported_language when the
    // language map has no entry for it.
    std::string mapped_language(const std::string& code) const;

private:
    struct Piece;
    struct PieceTranslation;

    // Every group cut into the pieces that go to the engine, each with its token lists, in group order.
    std::vector<Piece> prepare_pieces(const TranslationRequest& request) const;
    // The translations of pieces, in their order, from engine calls of bounded size.
    std::vector<PieceTranslation> translate_pieces(const TranslationRequest& request, std::span<const Piece> pieces,
                                                   const ctranslate2::TranslationOptions& options,
                                                   const std::stop_token& stop) const;
    std::vector<ctranslate2::TranslationResult> run_engine(const TokenBatch& source, const TokenBatch& target_prefix,
                                                           const ctranslate2::TranslationOptions& options) const;

    std::unique_ptr<ctranslate2::Translator> translator_;
    std::unique_ptr<sentencepiece::SentencePieceProcessor> tokenizer_;
    bool uses_cuda_;
    std::unordered_map<std::string, std::string> language_map_;
    bool sentence_split_;
    EngineCall engine_call_;
};

// The M2M100 and T5 adapters with their engine call replaced; the model and tokenizer still load from options.
std::unique_ptr<TranslationBackend> create_m2m100_backend(CTranslate2BackendOptions options, EngineCall engine_call);
std::unique_ptr<TranslationBackend> create_t5_backend(CTranslate2BackendOptions options, EngineCall engine_call);

using BackendFactory = std::function<std::unique_ptr<TranslationBackend>()>;

// Switches the engine's own logging off, runs the factory and turns the engine exceptions it throws
// into the backend failure types: GPU failures when uses_cuda, otherwise TranslationFailed with the
// reason the message suggests.
std::unique_ptr<TranslationBackend> create_ctranslate2_backend(bool uses_cuda, const BackendFactory& factory);

// True exactly when the compute provider selects the CUDA device.
bool selects_cuda(const std::string& compute_provider);

// Builds the model adapter Adapter, constructed from (options, engine_call), through create_ctranslate2_backend.
template <typename Adapter>
std::unique_ptr<TranslationBackend> create_adapter(CTranslate2BackendOptions options, EngineCall engine_call) {
    const bool uses_cuda = selects_cuda(options.compute_provider);
    return create_ctranslate2_backend(uses_cuda, [&options, &engine_call] {
        return std::make_unique<Adapter>(std::move(options), std::move(engine_call));
    });
}

}  // namespace halvora

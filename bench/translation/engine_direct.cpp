/*
 * Translates texts by calling CTranslate2 and SentencePiece directly, on the CPU with int8
 * weights. The constructor loads the model and then the tokenizer; translate encodes the texts,
 * adds the language markers, runs the batches and decodes the best hypotheses in input order. The
 * t5_ flag selects between two marker conventions and must match the model, since it decides both
 * how sources are built and whether a leading token is removed from the output. Tokenizer failures
 * are thrown as std::runtime_error.
 */
#include "engine_direct.h"

#include <ctranslate2/devices.h>
#include <ctranslate2/logging.h>
#include <ctranslate2/types.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace halvora::bench {
namespace {

using TokenBatch = std::vector<std::vector<std::string>>;

// Returns the pieces as strings rather than ids, because translate_batch takes token strings.
// Markers added by the caller must therefore be spelled as in the model's vocabulary.
std::vector<std::string> encode(const sentencepiece::SentencePieceProcessor& tokenizer, const std::string& text) {
    std::vector<std::string> pieces;
    if (!tokenizer.Encode(text, &pieces).ok()) {
        throw std::runtime_error("the tokenizer cannot encode a text");
    }
    return pieces;
}

std::string decode(const sentencepiece::SentencePieceProcessor& tokenizer, const std::vector<std::string>& pieces) {
    std::string text;
    if (!tokenizer.Decode(pieces, &text).ok()) {
        throw std::runtime_error("the tokenizer cannot decode an output");
    }
    return text;
}

}  // namespace

// The comma expression turns CTranslate2's logging off before the translator is constructed,
// because loading the model already logs. The level is global to the process, not tied to this
// object.
DirectEngine::DirectEngine(const std::string& model_path, const std::string& tokenizer_path, bool t5,
                           std::string target_language)
    : translator_((ctranslate2::set_log_level(ctranslate2::LogLevel::Off), model_path), ctranslate2::Device::CPU,
                  ctranslate2::ComputeType::INT8),
      t5_(t5),
      target_language_(std::move(target_language)) {
    if (!tokenizer_.Load(tokenizer_path).ok()) {
        throw std::runtime_error("the tokenizer does not load: " + tokenizer_path);
    }
}

std::vector<std::string> DirectEngine::translate(const std::vector<std::string>& texts) {
    TokenBatch sources;
    TokenBatch prefixes;
    for (const std::string& text : texts) {
        if (t5_) {
            // The target language is a tag in the text itself, so "Hello" for de is encoded as
            // "<2de> Hello". The end token is added as a separate piece afterwards, and the empty
            // prefix keeps prefixes the same length as sources.
            sources.push_back(encode(tokenizer_, "<2" + target_language_ + "> " + text));
            sources.back().emplace_back("</s>");
            prefixes.emplace_back();
        } else {
            sources.push_back(encode(tokenizer_, text));
            // Here the source ends with the end token and the source language, fixed to English,
            // while the target language is forced as the first output token, for instance __de__.
            sources.back().insert(sources.back().end(), {"</s>", "__en__"});
            prefixes.push_back({"__" + target_language_ + "__"});
        }
    }
    ctranslate2::TranslationOptions options;
    options.beam_size = 5;

    std::vector<std::string> outputs;
    for (std::size_t start = 0; start < texts.size();) {
        // The first text goes alone and the rest in groups of up to eight: 20 texts give the
        // ranges 0-1, 1-9, 9-17 and 17-20. An empty list skips the loop and returns no outputs.
        const std::size_t end = std::min(start == 0 ? std::size_t{1} : start + 8, texts.size());
        const auto first = static_cast<std::ptrdiff_t>(start);
        const auto last = static_cast<std::ptrdiff_t>(end);
        // The slices already have the wanted size; the maximum batch size of 0 passed below tells
        // CTranslate2 not to split them again.
        const TokenBatch source(sources.begin() + first, sources.begin() + last);
        const TokenBatch prefix(prefixes.begin() + first, prefixes.begin() + last);
        const std::vector<ctranslate2::TranslationResult> results =
            t5_ ? translator_.translate_batch(source, options, 0, ctranslate2::BatchType::Examples)
                : translator_.translate_batch(source, prefix, options, 0, ctranslate2::BatchType::Examples);
        for (const ctranslate2::TranslationResult& result : results) {
            const std::vector<std::string>& hypothesis = result.output();
            // CTranslate2 returns the forced prefix as part of the hypothesis, so without t5_ the
            // first token is the language marker and is dropped before decoding. This relies on
            // the hypothesis holding at least that token.
            outputs.push_back(
                decode(tokenizer_,
                       t5_ ? hypothesis : std::vector<std::string>(hypothesis.begin() + 1, hypothesis.end())));
        }
        start = end;
    }
    return outputs;
}

}  // namespace halvora::bench

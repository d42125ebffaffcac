#pragma once

#include <sentencepiece_processor.h>

#include <ctranslate2/translator.h>

#include <string>
#include <vector>

namespace halvora::bench {

// The work the worker's engine backend does for one translate request, done in-process: tokenize every
// group as the model family expects, run the engine in batches of 1 and then up to 8 groups, decode.
class DirectEngine {
public:
    DirectEngine(const std::string& model_path, const std::string& tokenizer_path, bool t5,
                 std::string target_language);

    // Translates texts from en to the target language and returns the decoded outputs.
    std::vector<std::string> translate(const std::vector<std::string>& texts);

private:
    ctranslate2::Translator translator_;
    sentencepiece::SentencePieceProcessor tokenizer_;
    bool t5_;
    std::string target_language_;
};

}  // namespace halvora::bench

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace ctranslate2 {

struct GenerationStepResult {
    std::size_t step = 0;
    std::size_t batch_id = 0;
    std::size_t token_id = 0;
    std::size_t hypothesis_id = 0;
    std::string token;
    bool has_logprob = false;
    float logprob = 0;
    bool is_last = false;
};

// Decoding options. Sampling, alternatives, returned attention or logits, vocabulary maps, repetition
// controls, coverage and prefix bias are not implemented: non-default values are refused with
// std::invalid_argument when translating.
struct TranslationOptions {
    std::size_t beam_size = 2;
    float patience = 1;
    float length_penalty = 1;
    float coverage_penalty = 0;
    float repetition_penalty = 1;
    std::size_t no_repeat_ngram_size = 0;
    bool disable_unk = false;
    std::vector<std::vector<std::string>> suppress_sequences;
    float prefix_bias_beta = 0;
    // Empty (the default) means the vocabulary's end token.
    std::variant<std::string, std::vector<std::string>, std::vector<std::size_t>> end_token;
    bool return_end_token = false;
    std::size_t max_input_length = 1024;
    std::size_t max_decoding_length = 256;
    std::size_t min_decoding_length = 1;
    std::size_t sampling_topk = 1;
    float sampling_topp = 1;
    float sampling_temperature = 1;
    std::size_t num_hypotheses = 1;
    bool return_scores = false;
    bool return_attention = false;
    bool return_logits_vocab = false;
    bool return_alternatives = false;
    float min_alternative_expansion_prob = 0;
    bool replace_unknowns = false;
    bool use_vmap = false;
    std::function<bool(GenerationStepResult)> callback = nullptr;
};

struct TranslationResult {
    std::vector<std::vector<std::string>> hypotheses;
    std::vector<float> scores;
    std::vector<std::vector<std::vector<float>>> attention;

    TranslationResult() = default;
    explicit TranslationResult(std::vector<std::vector<std::string>> hypotheses_);
    TranslationResult(std::vector<std::vector<std::string>> hypotheses_, std::vector<float> scores_);

    // The best hypothesis; throws std::runtime_error "This result is empty" when there is none.
    const std::vector<std::string>& output() const;
    // The best score; throws std::runtime_error "This result has no scores" when scores were not requested.
    float score() const;
    std::size_t num_hypotheses() const;
    bool has_scores() const;
    bool has_attention() const;
};

}  // namespace ctranslate2

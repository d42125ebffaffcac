/*
 * Builds a TranslationResult and reads it back; output() and score() take the first entry of their
 * lists and throw std::runtime_error when there is none.
 */
#include <stdexcept>
#include <utility>

#include "ctranslate2/translation.h"

namespace ctranslate2 {

TranslationResult::TranslationResult(std::vector<std::vector<std::string>> hypotheses_)
    : hypotheses(std::move(hypotheses_)) {}

// Both lists are stored as given, without checking that their lengths match.
TranslationResult::TranslationResult(std::vector<std::vector<std::string>> hypotheses_, std::vector<float> scores_)
    : hypotheses(std::move(hypotheses_)), scores(std::move(scores_)) {}

const std::vector<std::string>& TranslationResult::output() const {
    if (hypotheses.empty())
        throw std::runtime_error("This result is empty");
    // The reference points into this result, so it must not outlive it or a change to hypotheses.
    return hypotheses.front();
}

float TranslationResult::score() const {
    if (scores.empty())
        throw std::runtime_error("This result has no scores");
    return scores.front();
}

std::size_t TranslationResult::num_hypotheses() const {
    return hypotheses.size();
}

bool TranslationResult::has_scores() const {
    return !scores.empty();
}

bool TranslationResult::has_attention() const {
    return !attention.empty();
}

}  // namespace ctranslate2

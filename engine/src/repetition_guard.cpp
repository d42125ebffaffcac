/*
 * Edits one row of logits in place according to the token history. The penalty must run before the
 * n-gram ban: scaling an already banned logit by a penalty above 1 would overflow to negative
 * infinity.
 */
#include <algorithm>
#include <limits>

#include "repetition_guard.h"

namespace ctranslate2::engine {
namespace {

// Takes its own copy of the history to sort and deduplicate, so a repeated token is scaled once.
// With penalty 2, a logit of 3 becomes 1.5 and -3 becomes -6.
void penalize_previous_tokens(float* logits, std::size_t vocabulary, std::vector<std::size_t> tokens, float penalty) {
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    for (std::size_t token : tokens) {
        if (token >= vocabulary)
            continue;
        float& logit = logits[token];
        logit = logit < 0 ? logit * penalty : logit / penalty;
    }
}

void forbid_repeated_ngrams(float* logits, std::size_t vocabulary, const std::vector<std::size_t>& history,
                            std::size_t ngram_size) {
    // Also keeps the iterator below from moving before the beginning.
    if (history.size() < ngram_size)
        return;
    // The last ngram_size - 1 tokens, followed anywhere earlier by some token, forbid that token now.
    const auto current = history.end() - static_cast<std::ptrdiff_t>(ngram_size - 1);
    // With size 3 and history 5 6 7 5 6, the ending 5 6 matches at the start, so 7 is banned. With
    // size 1 the compared range is empty and every token in history is banned.
    for (auto start = history.begin(); start + static_cast<std::ptrdiff_t>(ngram_size) <= history.end(); ++start) {
        if (std::equal(current, history.end(), start)) {
            const std::size_t token = start[static_cast<std::ptrdiff_t>(ngram_size - 1)];
            if (token < vocabulary)
                logits[token] = std::numeric_limits<float>::lowest();
        }
    }
}

}  // namespace

void guard_repetitions(float* logits, std::size_t vocabulary, const std::vector<std::size_t>& history,
                       const RepetitionGuard& guard) {
    if (guard.penalty != 1)
        penalize_previous_tokens(logits, vocabulary, history, guard.penalty);
    if (guard.ngram_size != 0)
        forbid_repeated_ngrams(logits, vocabulary, history, guard.ngram_size);
}

}  // namespace ctranslate2::engine

#pragma once

#include <cstddef>
#include <vector>

namespace ctranslate2::engine {

struct RepetitionGuard {
    float penalty = 1;           // > 1 lowers the logits of tokens already generated
    std::size_t ngram_size = 0;  // > 0 forbids any n-gram of this size from appearing twice

    bool active() const { return penalty != 1 || ngram_size != 0; }
};

// Adjusts one row of logits (vocabulary entries) for the tokens generated so far: a token already in
// history has its logit multiplied by the penalty when negative, divided by it otherwise (once per token);
// a token that would complete an n-gram already in history is given the lowest logit.
void guard_repetitions(float* logits, std::size_t vocabulary, const std::vector<std::size_t>& history,
                       const RepetitionGuard& guard);

}  // namespace ctranslate2::engine

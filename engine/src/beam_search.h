#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "repetition_guard.h"

namespace ctranslate2::engine {

struct SearchOptions {
    std::size_t beam_size = 5;
    float patience = 1;
    float length_penalty = 1;
    std::size_t max_length = 256;
    std::size_t min_length = 1;
    std::size_t num_hypotheses = 1;
    std::vector<std::size_t> end_ids;
    RepetitionGuard repetition;  // off unless set
};

struct SearchHypothesis {
    std::vector<std::size_t> ids;  // forced prefix, generated tokens and the end token when one was produced
    float score = 0;               // cumulative log-probability over L^length_penalty
};

// What the search needs from a decoder: logits for the current rows, then the rows of the next step.
class StepModel {
public:
    virtual ~StepModel() = default;
    virtual std::size_t vocabulary_size() const = 0;
    // Writes logits [rows, vocabulary_size()] for one input token per current row.
    virtual void step(const std::size_t* tokens, std::size_t rows, float* logits) = 0;
    // New row r continues current row parents[r] and belongs to example examples[r].
    virtual void advance(const std::vector<std::size_t>& parents, const std::vector<std::size_t>& examples) = 0;
    // Calls body(first, last) over chunks of [0, rows), possibly in parallel; each row costs about cost
    // operations.
    virtual void parallel_rows(std::size_t rows, std::size_t cost,
                               const std::function<void(std::size_t, std::size_t)>& body) {
        static_cast<void>(cost);
        body(0, rows);
    }
};

// Beam search over a model whose first step has one row per example. Forced prefixes (possibly
// empty) are emitted first; their log-probabilities do not count. Returns, per example, the best
// num_hypotheses hypotheses by normalized score.
std::vector<std::vector<SearchHypothesis>> beam_search(StepModel& model, std::vector<float>& logits_buffer,
                                                       const std::vector<std::size_t>& start_ids,
                                                       const std::vector<std::vector<std::size_t>>& prefixes,
                                                       const SearchOptions& options);

}  // namespace ctranslate2::engine

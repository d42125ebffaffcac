#pragma once

#include <cstddef>
#include <vector>

#include "decoder.h"
#include "workspace.h"

namespace ctranslate2::engine {

struct SearchOptions {
    std::size_t beam_size = 5;
    float patience = 1;
    float length_penalty = 1;
    std::size_t max_length = 256;
    std::size_t min_length = 1;
    std::size_t num_hypotheses = 1;
    std::vector<std::size_t> end_ids;
};

struct SearchHypothesis {
    std::vector<std::size_t> ids;  // forced prefix, generated tokens and the end token when one was produced
    float score = 0;               // cumulative log-probability over L^length_penalty
};

// Beam search over a decoder already initialized with one row per example. Forced prefixes (possibly
// empty) are emitted first; their log-probabilities do not count. Returns, per example, the best
// num_hypotheses hypotheses by normalized score.
std::vector<std::vector<SearchHypothesis>> beam_search(const Decoder& decoder, DecoderState& state,
                                                       Workspace& workspace,
                                                       const std::vector<std::size_t>& start_ids,
                                                       const std::vector<std::vector<std::size_t>>& prefixes,
                                                       const SearchOptions& options);

}  // namespace ctranslate2::engine

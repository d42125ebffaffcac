#pragma once

#include <memory>
#include <string>
#include <vector>

#include "beam_search.h"
#include "ctranslate2/translation.h"
#include "layers/decoder.h"
#include "layers/encoder.h"
#include "models/model.h"
#include "workspace.h"

namespace ctranslate2::engine {

struct Example {
    std::vector<std::string> source;
    std::vector<std::string> prefix;  // empty when the call has no prefix for it
};

// Throws std::invalid_argument for invalid or unimplemented options, in the engine's order of checks.
void validate_options(const TranslationOptions& options);

// Number of source tokens that are not special (leading BOS, trailing EOS or trailing "EOS language").
std::size_t source_length_without_special_tokens(const std::vector<std::string>& source, const std::string& bos,
                                                 const std::string& eos);

// Keeps terminal special tokens when cutting ids to max_length (0 disables the cut).
void truncate_source(std::vector<std::size_t>& ids, std::size_t max_length, std::size_t eos);

// One copy of the model's layers with its own buffers; runs one batch at a time.
class Replica {
public:
    // threads: intra-op threads, the calling thread included.
    Replica(std::shared_ptr<const Model> model, std::size_t threads);

    std::vector<TranslationResult> translate(const std::vector<Example>& examples, const TranslationOptions& options);

private:
    // Token ids of the examples that are searched, in search order.
    struct SearchInputs {
        std::vector<std::vector<std::size_t>> source_ids;
        std::vector<std::size_t> start_ids;
        std::vector<std::vector<std::size_t>> prefixes;
    };

    std::vector<std::size_t> end_ids(const TranslationOptions& options) const;
    // The result of an example without a real source token: its prefix, without searching.
    TranslationResult answer_empty_source(const Example& example, const TranslationOptions& options) const;
    // Appends the source ids (with the model's special tokens, truncated), start id and prefix of example.
    void add_search_input(const Example& example, const TranslationOptions& options, SearchInputs& inputs) const;
    SearchOptions search_options(const TranslationOptions& options) const;
    TranslationResult to_result(const std::vector<SearchHypothesis>& hypotheses, const SearchOptions& search,
                                const TranslationOptions& options) const;

    std::shared_ptr<const Model> model_;
    Encoder encoder_;
    Decoder decoder_;
    Workspace workspace_;
    EncoderOutput encoded_;
    DecoderState state_;
};

}  // namespace ctranslate2::engine

/*
 * Runs a batch of translations from token strings to token strings. Examples with no real source
 * token are answered directly from their prefix; the others become ids, go through the encoder
 * once as a batch, and are decoded by beam search through a session that wraps the decoder and its
 * state. Results return to the position of their example. The encoder output, decoder state and
 * workspace are members reused between calls, so two calls must not run on one replica at the same
 * time.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <variant>

#include "log.h"
#include "replica.h"

namespace ctranslate2::engine {
namespace {

// The decoder with its state and buffers, as the beam search drives it.
class DecoderSession : public StepModel {
public:
    // Holds references only, so the decoder, state and workspace must outlive the session.
    DecoderSession(const Decoder& decoder, DecoderState& state, Workspace& workspace)
        : decoder_(decoder), state_(state), workspace_(workspace) {}

    std::size_t vocabulary_size() const override { return decoder_.vocabulary_size(); }
    void step(const std::size_t* tokens, std::size_t rows, float* logits) override {
        decoder_.step(state_, tokens, rows, logits, workspace_);
    }
    void advance(const std::vector<std::size_t>& parents, const std::vector<std::size_t>& examples) override {
        decoder_.advance(state_, parents, examples);
    }
    void parallel_rows(std::size_t rows, std::size_t cost,
                       const std::function<void(std::size_t, std::size_t)>& body) override {
        // The cost does not reach the pool directly; items_per_chunk turns it into the number of
        // rows handed out at a time.
        workspace_.pool.parallel_for(rows, items_per_chunk(cost), body);
    }

private:
    const Decoder& decoder_;
    DecoderState& state_;
    Workspace& workspace_;
};

void refuse(bool unsupported, const char* option) {
    if (unsupported)
        throw std::invalid_argument(std::string("The option ") + option +
                                    " is not supported by this engine: leave it at its default value");
}

}  // namespace

// Throws std::invalid_argument at the first failed check. translate does not repeat these checks,
// so its caller has to run them beforehand.
void validate_options(const TranslationOptions& options) {
    if (options.beam_size == 0)
        throw std::invalid_argument("The beam size must be > 0");
    if (options.patience <= 0)
        throw std::invalid_argument("The patience factor must be > 0");
    if (options.num_hypotheses == 0)
        throw std::invalid_argument("The number of hypotheses must be > 0");
    // Compared as floats because patience may be fractional: a beam of 2 with patience 1.5 allows
    // up to 3 hypotheses.
    if (static_cast<float>(options.num_hypotheses) > static_cast<float>(options.beam_size) * options.patience)
        throw std::invalid_argument("The number of hypotheses cannot be greater than beam_size * patience");
    if (options.min_decoding_length > options.max_decoding_length)
        throw std::invalid_argument("The minimum decoding length is greater than the maximum decoding length");
    if (options.max_decoding_length == 0)
        throw std::invalid_argument("The maximum decoding length must be > 0");
    if (options.repetition_penalty <= 0)
        throw std::invalid_argument("The repetition penalty must be > 0");
    // From here on, any value other than the one compared against is rejected, so an option
    // without effect is reported instead of silently ignored.
    refuse(options.coverage_penalty != 0, "coverage_penalty");
    refuse(options.disable_unk, "disable_unk");
    refuse(!options.suppress_sequences.empty(), "suppress_sequences");
    refuse(options.prefix_bias_beta != 0, "prefix_bias_beta");
    refuse(options.sampling_topk != 1, "sampling_topk");
    refuse(options.sampling_topp != 1, "sampling_topp");
    refuse(options.sampling_temperature != 1, "sampling_temperature");
    refuse(options.return_attention, "return_attention");
    refuse(options.return_logits_vocab, "return_logits_vocab");
    refuse(options.return_alternatives, "return_alternatives");
    refuse(options.min_alternative_expansion_prob != 0, "min_alternative_expansion_prob");
    refuse(options.replace_unknowns, "replace_unknowns");
    refuse(options.use_vmap, "use_vmap");
    refuse(static_cast<bool>(options.callback), "callback");
}

// Counts tokens apart from a leading bos and a closing eos. An eos in the second to last place is
// discounted together with the token after it, so both "a eos" and "a eos x" give 1. translate
// uses a result of 0 to bypass the search.
std::size_t source_length_without_special_tokens(const std::vector<std::string>& source, const std::string& bos,
                                                 const std::string& eos) {
    if (source.empty())
        return 0;
    // A single token is handled apart because the code below looks at the second to last element.
    if (source.size() == 1)
        return source.front() == bos || source.front() == eos ? 0 : 1;
    std::size_t length = source.size();
    if (source.front() == bos)
        --length;
    if (source.back() == eos)
        --length;
    else if (source[source.size() - 2] == eos)
        length -= 2;
    return length;
}

// Shortens ids while keeping their ending. With eos = 2 and a limit of 3, 5 6 7 2 becomes 5 6 2,
// and 5 6 7 2 9 becomes 5 2 9. Without an eos in either of the last two places, the tail is simply
// cut.
void truncate_source(std::vector<std::size_t>& ids, std::size_t max_length, std::size_t eos) {
    // A limit of 0 means no limit. Past this line there are at least two ids, which the second to
    // last access needs.
    if (max_length == 0 || ids.size() <= max_length)
        return;
    if (ids.back() == eos) {
        ids[max_length - 1] = eos;
    } else if (ids[ids.size() - 2] == eos && max_length >= 2) {
        // The ending is written into the kept part before the resize discards the original.
        const std::size_t last = ids.back();
        ids[max_length - 2] = eos;
        ids[max_length - 1] = last;
    }
    ids.resize(max_length);
}

// The initializers read model_, since the parameter has been moved from. The shared pointer keeps
// alive the weights that the encoder and decoder are built from.
Replica::Replica(std::shared_ptr<const Model> model, std::size_t threads)
    : model_(std::move(model)),
      encoder_(model_->weights.encoder),
      decoder_(model_->weights.decoder),
      workspace_(threads) {}

// The end token may be given as one string, several strings or ids. An empty value of any of these
// falls through to the configured eos token. A string missing from the target vocabulary becomes
// the unknown token's id, which then ends hypotheses.
std::vector<std::size_t> Replica::end_ids(const TranslationOptions& options) const {
    const Vocabulary& vocabulary = *model_->loaded.target_vocabulary;
    if (const auto* token = std::get_if<std::string>(&options.end_token)) {
        if (!token->empty())
            return {vocabulary.to_id(*token)};
    } else if (const auto* tokens = std::get_if<std::vector<std::string>>(&options.end_token)) {
        if (!tokens->empty()) {
            std::vector<std::size_t> ids;
            for (const auto& end : *tokens)
                ids.push_back(vocabulary.to_id(end));
            return ids;
        }
    } else if (const auto* ids = std::get_if<std::vector<std::size_t>>(&options.end_token)) {
        if (!ids->empty())
            return *ids;
    }
    return {vocabulary.to_id(model_->loaded.config.eos_token)};
}

// Returns exactly one hypothesis, whatever num_hypotheses asks for, with score 0 if scores are
// wanted.
TranslationResult Replica::answer_empty_source(const Example& example, const TranslationOptions& options) const {
    const Vocabulary& target_vocabulary = *model_->loaded.target_vocabulary;
    std::vector<std::string> hypothesis;
    for (const auto& token : example.prefix)
        hypothesis.push_back(target_vocabulary.to_token(target_vocabulary.to_id(token)));
    // Without a configured start token, the first prefix token plays that part and is not output.
    // It is removed before the length limit applies, so it does not use up a place. An empty
    // prefix is accepted here, unlike in add_search_input.
    if (!model_->loaded.config.decoder_start_token && !hypothesis.empty())
        hypothesis.erase(hypothesis.begin());
    if (hypothesis.size() > options.max_decoding_length)
        hypothesis.resize(options.max_decoding_length);
    TranslationResult result;
    result.hypotheses.push_back(std::move(hypothesis));
    if (options.return_scores)
        result.scores.push_back(0);
    return result;
}

// Appends one entry to each of the three input vectors, which must stay parallel: index i
// describes the same example in all of them. The appends come last, so an example that throws
// leaves inputs unchanged.
void Replica::add_search_input(const Example& example, const TranslationOptions& options, SearchInputs& inputs) const {
    const ModelConfig& config = model_->loaded.config;
    const Vocabulary& source_vocabulary = *model_->loaded.source_vocabulary;
    const Vocabulary& target_vocabulary = *model_->loaded.target_vocabulary;
    const std::size_t eos = source_vocabulary.to_id(config.eos_token);
    std::vector<std::size_t> ids;
    if (config.add_source_bos())
        ids.push_back(source_vocabulary.to_id(config.bos_token));
    for (const auto& token : example.source)
        ids.push_back(source_vocabulary.to_id(token));
    if (config.add_source_eos())
        ids.push_back(eos);
    // Runs after bos and eos were added, so they count towards the limit.
    truncate_source(ids, options.max_input_length, eos);

    std::vector<std::size_t> prefix;
    for (const auto& token : example.prefix)
        prefix.push_back(target_vocabulary.to_id(token));
    std::size_t start = 0;
    if (config.decoder_start_token) {
        start = target_vocabulary.to_id(*config.decoder_start_token);
    } else {
        if (prefix.empty())
            throw std::invalid_argument("One input has no decoder start token");
        // The first prefix token becomes the start id and leaves the prefix, so that it is not
        // decoded a second time.
        start = prefix.front();
        prefix.erase(prefix.begin());
    }
    inputs.source_ids.push_back(std::move(ids));
    inputs.start_ids.push_back(start);
    inputs.prefixes.push_back(std::move(prefix));
}

SearchOptions Replica::search_options(const TranslationOptions& options) const {
    SearchOptions search;
    search.beam_size = options.beam_size;
    search.patience = options.patience;
    search.length_penalty = options.length_penalty;
    search.max_length = options.max_decoding_length;
    search.min_length = options.min_decoding_length;
    search.num_hypotheses = options.num_hypotheses;
    // Resolved to ids once here; to_result later strips the same ids.
    search.end_ids = end_ids(options);
    search.repetition.penalty = options.repetition_penalty;
    search.repetition.ngram_size = options.no_repeat_ngram_size;
    return search;
}

TranslationResult Replica::to_result(const std::vector<SearchHypothesis>& hypotheses, const SearchOptions& search,
                                     const TranslationOptions& options) const {
    const Vocabulary& target_vocabulary = *model_->loaded.target_vocabulary;
    TranslationResult result;
    for (const SearchHypothesis& hypothesis : hypotheses) {
        std::vector<std::size_t> ids = hypothesis.ids;
        // Removes the whole run of end ids at the tail, not just one, and may leave an empty
        // hypothesis. End ids further inside are kept, and the score is passed on unchanged.
        if (!options.return_end_token)
            while (!ids.empty() &&
                   std::find(search.end_ids.begin(), search.end_ids.end(), ids.back()) != search.end_ids.end())
                ids.pop_back();
        std::vector<std::string> tokens;
        tokens.reserve(ids.size());
        for (std::size_t id : ids)
            tokens.push_back(target_vocabulary.to_token(id));
        result.hypotheses.push_back(std::move(tokens));
        if (options.return_scores)
            result.scores.push_back(hypothesis.score);
    }
    return result;
}

std::vector<TranslationResult> Replica::translate(const std::vector<Example>& examples,
                                                  const TranslationOptions& options) {
    const ModelConfig& config = model_->loaded.config;
    log(LogLevel::Debug, "Running batch translation on " + std::to_string(examples.size()) + " examples");

    // Examples without a real source token are answered with their prefix; the others are searched.
    std::vector<TranslationResult> results(examples.size());
    // Maps a position in the search batch to its example. If example 1 of three has an empty
    // source, searched is 0 2 and the second search result goes to results[2].
    std::vector<std::size_t> searched;
    SearchInputs inputs;
    for (std::size_t i = 0; i < examples.size(); ++i) {
        if (source_length_without_special_tokens(examples[i].source, config.bos_token, config.eos_token) == 0) {
            results[i] = answer_empty_source(examples[i], options);
        } else {
            searched.push_back(i);
            add_search_input(examples[i], options, inputs);
        }
    }
    // The encoder and decoder are not run at all if every example was answered directly.
    if (!searched.empty()) {
        const SearchOptions search = search_options(options);
        // The order matters: the encoder fills encoded_, initialize prepares state_ from it, and
        // only then can the session step the decoder.
        encoder_.forward(inputs.source_ids, workspace_, encoded_);
        decoder_.initialize(state_, encoded_, options.max_decoding_length, workspace_);
        DecoderSession session(decoder_, state_, workspace_);
        const auto hypotheses = beam_search(session, workspace_.logits, inputs.start_ids, inputs.prefixes, search);
        for (std::size_t i = 0; i < searched.size(); ++i)
            results[searched[i]] = to_result(hypotheses[i], search, options);
    }
    log(LogLevel::Debug, "Finished batch translation");
    return results;
}

}  // namespace ctranslate2::engine

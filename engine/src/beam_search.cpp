/*
 * Runs beam search over a batch of examples, one model step per output token, and returns up to
 * num_hypotheses finished sequences for each. A step turns logits into scores, top_k picks the
 * best continuations per example, apply_prefix overrides them where a prefix is given, and
 * extend_beams splits them into hypotheses and next beams. Rows are the open beams of the alive
 * examples laid end to end, and logits, offsets, tokens and parents all rely on that order.
 * Finished examples leave the batch, so it shrinks as the search goes on.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "beam_search.h"
#include "cpu/kernels.h"

namespace ctranslate2::engine {
namespace {

// Score of placeholder candidates: finite, but so far below ordinary sums of log-probabilities
// that a beam carrying it loses to real continuations.
constexpr float dead_score = -1e10f;

// An example starts with one beam that has no tokens and score 0, so the start token is never part
// of a result. The score is the raw sum, before any length penalty.
struct Beam {
    std::vector<std::size_t> tokens;
    float score = 0;
};

struct Candidate {
    std::size_t token = 0;
    std::size_t parent = 0;  // beam index within the example
    float score = 0;
};

// index is the example's place in the caller's lists. It stays fixed while the position in the
// alive list moves as other examples finish.
struct ExampleSearch {
    std::size_t index = 0;
    std::vector<Beam> beams;
    std::vector<SearchHypothesis> finished;  // raw scores until finalized
};

bool is_end(const SearchOptions& options, std::size_t token) {
    return std::find(options.end_ids.begin(), options.end_ids.end(), token) != options.end_ids.end();
}

// Whether every one of kScanBlock values is at most cut: a loop without branches that the compiler vectorizes, so
// that top_k passes over the many logits below its cut-off a block at a time.
constexpr std::size_t kScanBlock = 16;
bool all_at_most(const float* values, float cut) {
    // The test is "not at most" rather than "above" so that a NaN also counts as above and its
    // block is not skipped.
    bool above = false;
    for (std::size_t i = 0; i < kScanBlock; ++i)
        above |= !(values[i] <= cut);
    return !above;
}

// The k best (value, index) pairs in descending order; equal values keep the lower index first.
// value = fl(fl(logit + offset) + cumulative) grows with the logit, so logits below a cut-off derived from the
// current k-th value (minus a margin far above rounding error) cannot enter and are skipped cheaply.
void top_k(const float* logits, const float* offsets, const float* cumulative, std::size_t rows, std::size_t vocabulary,
           std::size_t k, std::vector<Candidate>& best) {
    best.clear();
    for (std::size_t r = 0; r < rows; ++r) {
        const float* row = logits + r * vocabulary;
        const float offset = offsets[r];
        const float previous = cumulative != nullptr ? cumulative[r] : 0.0f;
        // Solves the score formula for the logit. With a k-th score of -2, offset -10 and previous
        // -1.5, a logit must exceed 9.5 to enter; the margin of 0.00145 lowers the cut to 9.49855.
        // Until k candidates are held, only logits of minus infinity are filtered out.
        const auto cut_off = [&] {
            if (best.size() < k)
                return -std::numeric_limits<float>::infinity();
            const float kth = best.back().score;
            const float margin = 1e-4f * (1.0f + std::fabs(kth) + std::fabs(offset) + std::fabs(previous));
            return kth - offset - previous - margin;
        };
        float cut = cut_off();
        for (std::size_t v = 0; v < vocabulary; ++v) {
            // Blocks start at multiples of 16 and must fit in the row. With a vocabulary of 100,
            // the last block starts at 80 and logits 96 to 99 are tested one by one. The loop's
            // own increment supplies the sixteenth step of a skip.
            if (v % kScanBlock == 0 && v + kScanBlock <= vocabulary && all_at_most(row + v, cut)) {
                v += kScanBlock - 1;
                continue;
            }
            if (row[v] <= cut)
                continue;
            float value = row[v] + offset;
            if (cumulative != nullptr)
                value = value + previous;
            // The cut-off is only a filter; this test on the rounded value decides. A tie with the
            // k-th candidate loses, since the newcomer has a later row or index.
            if (best.size() == k && !(value > best.back().score))
                continue;
            Candidate candidate{v, r, value};
            auto position = std::upper_bound(best.begin(), best.end(), value,
                                             [](float x, const Candidate& c) { return x > c.score; });
            if (best.size() == k)
                best.pop_back();
            best.insert(position, candidate);
            cut = cut_off();
        }
    }
}

// Divides each raw score by length to the power of the penalty, where the length counts prefix and
// end tokens. At penalty 1, -6 over 3 ids gives -2 and beats -5 over 2 ids, which gives -2.5.
// Every hypothesis holds at least one id, so the divisor is not zero. Ties keep the order in which
// they finished, and fewer than num_hypotheses may come back.
std::vector<SearchHypothesis> finalize(std::vector<SearchHypothesis> finished, const SearchOptions& options) {
    for (auto& hypothesis : finished)
        hypothesis.score =
            hypothesis.score / std::pow(static_cast<float>(hypothesis.ids.size()), options.length_penalty);
    std::stable_sort(finished.begin(), finished.end(),
                     [](const SearchHypothesis& a, const SearchHypothesis& b) { return a.score > b.score; });
    if (finished.size() > options.num_hypotheses)
        finished.resize(options.num_hypotheses);
    return finished;
}

// No end token before the minimum length.
void forbid_end_tokens(float* logits, std::size_t rows, std::size_t vocabulary, const SearchOptions& options) {
    // The value is finite because top_k drops minus infinity even while its list is short. End ids
    // outside the vocabulary are ignored.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t end : options.end_ids)
            if (end < vocabulary)
                logits[r * vocabulary + end] = std::numeric_limits<float>::lowest();
}

// Inside the forced prefix only the prefix token survives (its score does not count); at the first free
// step the end token may only come from the best candidate.
void apply_prefix(const std::vector<std::size_t>& prefix, std::size_t step, const SearchOptions& options,
                  std::vector<Candidate>& candidates) {
    if (step < prefix.size()) {
        // All candidates get the same token, so only the first may stay competitive; otherwise the
        // beams would continue as equal copies. Its score of 0 restarts the sum, and parent 0 is
        // the beam that was kept live in the step before.
        for (std::size_t k = 0; k < candidates.size(); ++k)
            candidates[k] = Candidate{prefix[step], 0, k == 0 ? 0.0f : dead_score};
    } else if (step == prefix.size()) {
        for (std::size_t k = 1; k < candidates.size(); ++k)
            if (is_end(options, candidates[k].token))
                candidates[k] = Candidate{0, 0, dead_score};
    }
}

// The beams of the next step from the best candidates: a candidate that finishes becomes a hypothesis and
// its slot goes to the next unused candidate that does not end. parents receives each beam's row index.
std::vector<Beam> extend_beams(ExampleSearch& example, const std::vector<Candidate>& candidates,
                               std::size_t prefix_length, std::size_t step, bool last_step, std::size_t first_row,
                               const SearchOptions& options, std::vector<std::size_t>& parents) {
    std::vector<Beam> next_beams;
    parents.clear();
    // Replacements come from behind the first beam_size candidates, which have slots of their own.
    // With beam size 2 and candidates A, end, B, C, slot 0 continues A, while slot 1 records a
    // hypothesis and continues B. The next beams are therefore not necessarily in score order.
    std::size_t cursor = options.beam_size;
    const std::size_t slots = std::min(options.beam_size, candidates.size());
    for (std::size_t k = 0; k < slots; ++k) {
        const Candidate& candidate = candidates[k];
        const Beam& parent = example.beams[candidate.parent];
        // An end token inside the forced prefix is an ordinary token. The last step closes every
        // slot, whatever its token.
        const bool finishes = (is_end(options, candidate.token) && step >= prefix_length) || last_step;
        const Candidate* chosen = &candidate;
        if (finishes) {
            SearchHypothesis hypothesis;
            hypothesis.ids.reserve(parent.tokens.size() + 1);
            hypothesis.ids = parent.tokens;
            hypothesis.ids.push_back(candidate.token);
            hypothesis.score = candidate.score;
            example.finished.push_back(std::move(hypothesis));
            while (cursor < candidates.size() && is_end(options, candidates[cursor].token))
                ++cursor;
            if (cursor < candidates.size())
                chosen = &candidates[cursor++];
        }
        Beam beam;
        beam.tokens.reserve(step + 1);
        beam.tokens = example.beams[chosen->parent].tokens;
        beam.tokens.push_back(chosen->token);
        beam.score = chosen->score;
        next_beams.push_back(std::move(beam));
        // Parents are rows of the step just computed, across the whole batch, not beam numbers
        // within the example.
        parents.push_back(first_row + chosen->parent);
    }
    return next_beams;
}

}  // namespace

std::vector<std::vector<SearchHypothesis>> beam_search(StepModel& model, std::vector<float>& logits_buffer,
                                                       const std::vector<std::size_t>& start_ids,
                                                       const std::vector<std::vector<std::size_t>>& prefixes,
                                                       const SearchOptions& options) {
    const std::size_t vocabulary = model.vocabulary_size();
    // Twice the beam size leaves enough replacements: with a single end id each row offers at most
    // one ending candidate, so at most beam_size of the candidates end and the rest can refill the
    // slots.
    const std::size_t candidates_per_example = 2 * options.beam_size;
    // Number of finished hypotheses that stops an example: beam size 5 needs 5 at patience 1, and
    // 8 at patience 1.5, as 7.5 rounds up.
    const auto needed = static_cast<std::size_t>(std::round(static_cast<float>(options.beam_size) * options.patience));
    const bool any_prefix =
        std::any_of(prefixes.begin(), prefixes.end(), [](const auto& prefix) { return !prefix.empty(); });

    std::vector<std::vector<SearchHypothesis>> results(start_ids.size());
    std::vector<ExampleSearch> alive(start_ids.size());
    for (std::size_t b = 0; b < start_ids.size(); ++b) {
        alive[b].index = b;
        alive[b].beams.resize(1);
    }
    std::vector<std::size_t> tokens(start_ids);
    std::vector<float> offsets;
    std::vector<std::size_t> example_first_rows;
    std::vector<std::vector<Candidate>> example_candidates;
    std::vector<std::size_t> example_parents;
    std::vector<std::size_t> parents;
    std::vector<std::size_t> row_examples;

    for (std::size_t step = 0; step < options.max_length && !alive.empty(); ++step) {
        // Scores of every continuation of every row, as logits and per-row log-softmax offsets.
        const std::size_t rows = tokens.size();
        // The caller's buffer only grows, so later steps with fewer rows reuse the memory.
        if (logits_buffer.size() < rows * vocabulary)
            logits_buffer.resize(rows * vocabulary);
        float* logits = logits_buffer.data();
        model.step(tokens.data(), rows, logits);
        // Both edits of the logits must come before the offsets are computed, so that the
        // log-softmax is taken over the changed values.
        if (options.repetition.active()) {
            std::size_t row = 0;
            for (const ExampleSearch& example : alive)
                for (const Beam& beam : example.beams)
                    guard_repetitions(logits + row++ * vocabulary, vocabulary, beam.tokens, options.repetition);
        }
        if (step < options.min_length)
            forbid_end_tokens(logits, rows, vocabulary, options);
        offsets.resize(rows);
        model.parallel_rows(rows, vocabulary, [&](std::size_t first, std::size_t last) {
            for (std::size_t r = first; r < last; ++r)
                offsets[r] = log_softmax_offset(logits + r * vocabulary, vocabulary);
        });

        // The best candidates of each example, examples side by side: each scans beams x vocabulary scores.
        example_first_rows.clear();
        for (std::size_t e = 0, row = 0; e < alive.size(); row += alive[e++].beams.size())
            example_first_rows.push_back(row);
        example_candidates.resize(alive.size());
        // Each task writes only the candidate lists of its own examples and has its own cumulative
        // buffer, so the tasks share nothing they modify. The list of lists is resized beforehand
        // for that reason.
        model.parallel_rows(alive.size(), options.beam_size * vocabulary, [&](std::size_t first, std::size_t last) {
            std::vector<float> cumulative;
            for (std::size_t e = first; e < last; ++e) {
                const std::vector<Beam>& beams = alive[e].beams;
                cumulative.resize(beams.size());
                for (std::size_t r = 0; r < beams.size(); ++r)
                    cumulative[r] = beams[r].score;
                const std::size_t row = example_first_rows[e];
                top_k(logits + row * vocabulary, offsets.data() + row, step == 0 ? nullptr : cumulative.data(),
                      beams.size(), vocabulary, candidates_per_example, example_candidates[e]);
            }
        });

        // Per example: the next beams, and whether the example is done.
        const bool last_step = step + 1 == options.max_length;
        std::vector<ExampleSearch> next_alive;
        next_alive.reserve(alive.size());
        tokens.clear();
        parents.clear();
        row_examples.clear();
        for (std::size_t e = 0; e < alive.size(); ++e) {
            ExampleSearch& example = alive[e];
            std::vector<Candidate>& candidates = example_candidates[e];
            const std::vector<std::size_t>& prefix = prefixes[example.index];
            if (any_prefix)
                apply_prefix(prefix, step, options, candidates);
            std::vector<Beam> next_beams = extend_beams(example, candidates, prefix.size(), step, last_step,
                                                        example_first_rows[e], options, example_parents);

            // Several beams can finish in one step, so the count may pass the needed number. Beams
            // still open are dropped with the example, and its rows are missing from the next
            // step.
            if (last_step || example.finished.size() >= needed) {
                results[example.index] = finalize(std::move(example.finished), options);
                continue;
            }
            for (std::size_t k = 0; k < next_beams.size(); ++k) {
                tokens.push_back(next_beams[k].tokens.back());
                // If examples with rows 0, 1 and 2, 3 were alive and the first is done, the
                // second's parents are 2 or 3 although its beams become rows 0 and 1.
                parents.push_back(example_parents[k]);
                row_examples.push_back(example.index);
            }
            example.beams = std::move(next_beams);
            next_alive.push_back(std::move(example));
        }
        alive = std::move(next_alive);
        // The model must reorder its state to the new rows before the next step reads the new
        // tokens. Nothing is left to reorder after the last step, which finishes every example.
        if (!alive.empty())
            model.advance(parents, row_examples);
    }
    return results;
}

}  // namespace ctranslate2::engine

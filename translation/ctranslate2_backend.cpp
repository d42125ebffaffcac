/*
 * Translates groups of text by cutting them into pieces, sending the pieces to the engine in calls
 * of bounded size and putting the results back into the original text. translate drives this:
 * prepare_pieces tokenizes the whole request first, then translate_pieces handles one batch of
 * groups at a time, with a progress report after each. Pieces stay in group order between these
 * steps, and the reassembly depends on it. Engine exceptions pass through throw_engine_failure,
 * which maps them to the backend's failure types by exception type and message text. The stop
 * token is polled between steps, so a running engine call finishes before a stop takes effect.
 */
#include "translation/ctranslate2_backend.h"

#include <sentencepiece_processor.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <initializer_list>
#include <new>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

#include <ctranslate2/devices.h>
#include <ctranslate2/logging.h>
#include <ctranslate2/types.h>

#include "translation/sentence_segmenter.h"

namespace halvora {
namespace {

std::string normalized_error(const std::exception& error) {
    std::string message = error.what();
    for (char& byte : message) {
        // The cast to unsigned char matters for bytes above 127: where char is signed they would
        // be negative, and std::tolower is undefined for such values.
        byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
    }
    return message;
}

bool contains_any(std::string_view message, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [message](std::string_view word) { return message.find(word) != std::string_view::npos; });
}

bool is_gpu_out_of_memory(std::string_view message) {
    return contains_any(message, {"out of memory", "memory allocation"});
}

bool is_gpu_initialization_failure(std::string_view message) {
    return contains_any(message, {"cuda", "cudnn", "cublas", "gpu driver", "gpu device"});
}

// Picks the reason by the first matching word group, and the words must be lower case because the
// message has been lowered. On CUDA, messages with "cublas" or "cudnn" have already left
// throw_engine_failure as GpuInitializationFailed, or as GpuOutOfMemory if they also mention
// memory.
TranslationFailureReason classify(const std::exception& error) {
    const std::string message = normalized_error(error);
    if (contains_any(message, {"vocabulary", "vocab"})) {
        return TranslationFailureReason::vocabulary_mismatch;
    }
    if (contains_any(message, {"no kernel image", "invalid device function"})) {
        return TranslationFailureReason::gpu_kernel_unavailable;
    }
    if (contains_any(message, {"cublas", "cudnn", "curand"})) {
        return TranslationFailureReason::gpu_library_failure;
    }
    return TranslationFailureReason::inference_error;
}

// Rethrows the engine exception in flight as a backend failure. Call only inside a catch block.
[[noreturn]] void throw_engine_failure(bool uses_cuda) {
    try {
        // Rethrowing here lets the handlers below sort the exception by type, so callers can share
        // one mapping from a plain catch block. An exception that is neither std::bad_alloc nor
        // another std::exception matches no handler and leaves unchanged.
        throw;
    } catch (const std::bad_alloc&) {
        if (uses_cuda) {
            throw GpuOutOfMemory{};
        }
        throw TranslationFailed{TranslationFailureReason::host_out_of_memory};
    } catch (const std::exception& error) {
        if (uses_cuda) {
            const std::string message = normalized_error(error);
            // Memory is tested before initialization because the messages overlap: "CUDA out of
            // memory" also contains "cuda" and would otherwise be reported as
            // GpuInitializationFailed.
            if (is_gpu_out_of_memory(message)) {
                throw GpuOutOfMemory{};
            }
            if (is_gpu_initialization_failure(message)) {
                throw GpuInitializationFailed{};
            }
        }
        throw TranslationFailed{classify(error)};
    }
}

ctranslate2::TranslationOptions engine_options() {
    ctranslate2::TranslationOptions options;
    options.beam_size = 5;
    return options;
}

void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw TranslationCancelled{};
    }
}

// SentencePiece reports most load failures by status, but throws for some (a directory, for one): both
// mean that the tokenizer does not load.
bool load_tokenizer(sentencepiece::SentencePieceProcessor& tokenizer, const std::string& path) {
    try {
        return tokenizer.Load(path).ok();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool selects_cuda(const std::string& compute_provider) {
    return compute_provider == "cuda";
}

// Loads the model while building the arguments of the delegated constructor, so a model failure
// surfaces before the tokenizer is tried. Only language_map is moved out of options there, which
// leaves tokenizer_path intact for the body.
CTranslate2Backend::CTranslate2Backend(CTranslate2BackendOptions options, EngineCall engine_call)
    : CTranslate2Backend(std::make_unique<ctranslate2::Translator>(options.model_path,
                                                                   selects_cuda(options.compute_provider)
                                                                       ? ctranslate2::Device::CUDA
                                                                       : ctranslate2::Device::CPU,
                                                                   ctranslate2::ComputeType::INT8),
                         std::make_unique<sentencepiece::SentencePieceProcessor>(),
                         selects_cuda(options.compute_provider), std::move(options.language_map),
                         options.sentence_split) {
    if (!load_tokenizer(*tokenizer_, options.tokenizer_path)) {
        throw TranslationFailed{TranslationFailureReason::tokenizer_load_failed};
    }
    engine_call_ = std::move(engine_call);
}

CTranslate2Backend::CTranslate2Backend(std::unique_ptr<ctranslate2::Translator> translator,
                                       std::unique_ptr<sentencepiece::SentencePieceProcessor> tokenizer, bool uses_cuda,
                                       std::unordered_map<std::string, std::string> language_map, bool sentence_split)
    : translator_(std::move(translator)),
      tokenizer_(std::move(tokenizer)),
      uses_cuda_(uses_cuda),
      language_map_(std::move(language_map)),
      sentence_split_(sentence_split) {}

// Defaulted here and not in the header, where SentencePieceProcessor is only forward-declared:
// std::unique_ptr needs the complete type to delete it.
CTranslate2Backend::~CTranslate2Backend() = default;

std::string CTranslate2Backend::mapped_language(const std::string& code) const {
    const auto entry = language_map_.find(code);
    if (entry == language_map_.end()) {
        throw TranslationFailed{TranslationFailureReason::unsupported_language};
    }
    return entry->second;
}

// A piece of a group's text as it goes to the engine: a sentence, a part of an over-long one, or, without
// sentence splitting, the whole text.
struct CTranslate2Backend::Piece {
    std::size_t group = 0;  // index in the request's groups
    TextSpan span;          // bytes of the group's text
    PreparedGroup prepared;
};

struct CTranslate2Backend::PieceTranslation {
    std::string text;
    bool truncated = false;
};

namespace {

// Whether the engine cut something off: the source was longer than the input limit, or the output
// reached the decoding limit before its end token.
bool reached_a_limit(const PreparedGroup& prepared, const ctranslate2::TranslationResult& result,
                     const ctranslate2::TranslationOptions& options) {
    // The comparisons differ on purpose of the limits: a source exactly as long as its limit still
    // fits whole, while an output that fills its limit counts as cut off. With a decoding limit of
    // 256, 256 output tokens set the flag and 255 do not.
    return prepared.source_tokens.size() > options.max_input_length ||
           result.output().size() >= options.max_decoding_length;
}

}  // namespace

std::vector<CTranslate2Backend::Piece> CTranslate2Backend::prepare_pieces(const TranslationRequest& request) const {
    std::optional<SentenceSegmenter> segmenter;
    if (sentence_split_) {
        segmenter.emplace(request.source_language);
    }
    std::vector<Piece> pieces;
    for (std::size_t index = 0; index < request.groups.size(); ++index) {
        const TranslationGroup& group = request.groups[index];
        // Wraps a part of the text as a group with the same id, so that prepare_group treats it
        // like a full one. The segmenter measures candidates through this too, so
        // piece_token_limit is compared with the real engine input, adapter tokens included.
        const auto prepare = [this, &request, &group](std::string_view text) {
            return prepare_group(request, TranslationGroup{group.id, std::string(text)});
        };
        std::vector<TextSpan> spans;
        if (segmenter) {
            spans = segmenter->split(group.text, piece_token_limit,
                                     [&prepare](std::string_view text) { return prepare(text).source_tokens.size(); });
        } else if (!is_blank(group.text)) {
            // Without splitting, the text becomes one piece whatever its length. A blank text gets
            // none, and translate then copies it unchanged.
            spans.push_back({0, group.text.size()});
        }
        for (const TextSpan& span : spans) {
            pieces.push_back(
                {index, span, prepare(std::string_view(group.text).substr(span.begin, span.end - span.begin))});
        }
    }
    return pieces;
}

std::vector<ctranslate2::TranslationResult> CTranslate2Backend::run_engine(
    const TokenBatch& source, const TokenBatch& target_prefix, const ctranslate2::TranslationOptions& options) const {
    try {
        return engine_call_ ? engine_call_(source, target_prefix) : translate_batch(source, target_prefix, options);
    } catch (...) {
        // Must stay inside the handler, since throw_engine_failure rethrows the current exception.
        // It does not return, so this path needs no result.
        throw_engine_failure(uses_cuda_);
    }
}

std::vector<CTranslate2Backend::PieceTranslation> CTranslate2Backend::translate_pieces(
    const TranslationRequest& request, std::span<const Piece> pieces, const ctranslate2::TranslationOptions& options,
    const std::stop_token& stop) const {
    const auto length = [pieces](std::size_t index) { return pieces[index].prepared.source_tokens.size(); };
    // Inputs of similar length share a call, so that little of it is padding.
    std::vector<std::size_t> order(pieces.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts indices and leaves the pieces in place, so results can be written back by index. Being
    // stable, it keeps pieces of equal length in request order, which makes the grouping into
    // calls repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&length](std::size_t left, std::size_t right) { return length(left) < length(right); });

    std::vector<PieceTranslation> translations(pieces.size());
    for (std::size_t first = 0; first < order.size();) {
        throw_if_stopped(stop);
        // A call takes its first piece unconditionally, so the loop advances even when one unsplit
        // text alone exceeds max_call_tokens.
        std::size_t last = first + 1;
        // Lengths ascend, so the candidate at last is the longest input so far and its length
        // times the new count is the padded size. With pieces of 100 tokens, ten make 1000 and an
        // eleventh would make 1100, above 1024, so the call closes at ten.
        while (last < order.size() && last - first < max_call_inputs &&
               length(order[last]) * (last - first + 1) <= max_call_tokens) {
            ++last;
        }
        TokenBatch sources;
        TokenBatch prefixes;
        for (std::size_t position = first; position < last; ++position) {
            sources.push_back(pieces[order[position]].prepared.source_tokens);
            prefixes.push_back(pieces[order[position]].prepared.target_prefix);
        }
        const std::vector<ctranslate2::TranslationResult> results = run_engine(sources, prefixes, options);
        throw_if_stopped(stop);
        // Results are matched to inputs by position alone, so a different count would pair texts
        // wrongly or index past the end.
        if (results.size() != last - first) {
            throw TranslationFailed{TranslationFailureReason::batch_size_mismatch};
        }
        for (std::size_t position = first; position < last; ++position) {
            throw_if_stopped(stop);
            const ctranslate2::TranslationResult& result = results[position - first];
            std::string text = decode_result(request, result);
            if (text.empty()) {
                // One empty translation fails the whole request, so a piece of source text is not
                // silently dropped from its group.
                throw TranslationFailed{TranslationFailureReason::empty_translation};
            }
            const std::size_t index = order[position];
            // Undoes the sort: the result goes to the piece's own index, which keeps translations
            // parallel to pieces for the caller.
            translations[index] = {std::move(text), reached_a_limit(pieces[index].prepared, result, options)};
        }
        first = last;
    }
    return translations;
}

std::vector<TranslationGroup> CTranslate2Backend::translate(const TranslationRequest& request,
                                                            const ProgressCallback& progress,
                                                            std::stop_token stop) const {
    throw_if_stopped(stop);
    // Tokenizes every group before the first report, so a failure in preparation is thrown before
    // progress is called at all.
    const std::vector<Piece> pieces = prepare_pieces(request);
    const std::size_t total = request.groups.size();
    progress(0, total);

    const ctranslate2::TranslationOptions options = engine_options();
    std::vector<TranslationGroup> translated;
    translated.reserve(total);
    auto first_piece = pieces.begin();
    for (std::size_t start = 0; start < total;) {
        throw_if_stopped(stop);
        // With 20 groups the batches end at 1, 9, 17 and 20.
        const std::size_t end = std::min(start == 0 ? first_batch_size : start + batch_size, total);
        // Pieces are ordered by group, so the first one at or past end closes the batch, and the
        // next search resumes there. If the batch holds only blank groups the range is empty and
        // no engine call is made.
        const auto last_piece =
            std::find_if(first_piece, pieces.end(), [end](const Piece& piece) { return piece.group >= end; });
        const std::span<const Piece> batch(first_piece, last_piece);
        const std::vector<PieceTranslation> translations = translate_pieces(request, batch, options, stop);

        // Each group is its text with every piece replaced by its translation; the bytes between pieces, and
        // the whole text of a blank group, stay as they are.
        std::size_t piece = 0;
        for (std::size_t index = start; index < end; ++index) {
            const std::string& source = request.groups[index].text;
            TranslationGroup group{request.groups[index].id, {}};
            std::size_t copied = 0;
            for (; piece < batch.size() && batch[piece].group == index; ++piece) {
                // Copies the untouched bytes before this piece. For "Hi. Bye." with spans 0 to 3
                // and 4 to 8, the first pass copies nothing and the second copies the space at
                // byte 3.
                group.text.append(source, copied, batch[piece].span.begin - copied);
                group.text += translations[piece].text;
                group.is_truncated = group.is_truncated || translations[piece].truncated;
                copied = batch[piece].span.end;
            }
            // Copies what follows the last piece. If that piece ended the text, copied equals its
            // size and nothing is appended; for a blank group copied is still 0, so the whole text
            // goes in.
            group.text.append(source, copied);
            translated.push_back(std::move(group));
        }
        throw_if_stopped(stop);
        progress(translated.size(), total);
        first_piece = last_piece;
        start = end;
    }
    // Catches a stop requested during the last progress call, in which case the finished
    // translations are discarded.
    throw_if_stopped(stop);
    return translated;
}

std::unique_ptr<TranslationBackend> create_ctranslate2_backend(bool uses_cuda, const BackendFactory& factory) {
    // Comes before the factory so that it also covers the model load. The log level belongs to the
    // library as a whole, so it affects other CTranslate2 users in the process.
    ctranslate2::set_log_level(ctranslate2::LogLevel::Off);
    try {
        return factory();
    } catch (const std::exception&) {
        throw_engine_failure(uses_cuda);
    }
}

}  // namespace halvora

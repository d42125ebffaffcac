#include "translation/sentence_segmenter.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>

namespace halvora {
namespace {

void check(UErrorCode status) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("text segmentation failed: ") + u_errorName(status));
    }
}

// The locale whose break rules apply to language, with the sentence-break suppressions of its abbreviations.
icu::Locale locale_of(const std::string& language) {
    icu::Locale locale = icu::Locale::createCanonical(language.c_str());
    if (locale.isBogus()) {
        locale = icu::Locale::getRoot();
    }
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("ss", "standard", status);
    return locale;
}

// The offsets of text are int32_t for ICU; split refuses longer texts.
std::int32_t offset(std::size_t position) {
    return static_cast<std::int32_t>(position);
}

struct Decoded {
    UChar32 code_point = U_SENTINEL;
    std::size_t next = 0;
};

// The code point that starts at position (before end). A byte that does not start a well-formed sequence
// stands for itself, with no code point, so that a walk over any bytes ends.
Decoded decode(std::string_view text, std::size_t position, std::size_t end) {
    const auto byte = [text](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(position);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 1) {
        return {lead, position + 1};
    }
    if (length == 0 || length > end - position) {
        return {U_SENTINEL, position + 1};
    }
    UChar32 code_point = lead & (0x7F >> length);
    for (std::size_t index = position + 1; index < position + length; ++index) {
        if ((byte(index) & 0xC0) != 0x80) {
            return {U_SENTINEL, position + 1};
        }
        code_point = (code_point << 6) | (byte(index) & 0x3F);
    }
    return {code_point, position + length};
}

// The start of the code point that ends at position (after begin).
std::size_t previous_start(std::string_view text, std::size_t begin, std::size_t position) {
    std::size_t start = position - 1;
    while (start > begin && position - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return decode(text, start, position).next == position ? start : position - 1;
}

bool is_white_space(UChar32 code_point) {
    return code_point != U_SENTINEL && u_isUWhiteSpace(code_point) != 0;
}

// The start of the first code point in [position, end) that is not white space, or end.
std::size_t skip_white_space(std::string_view text, std::size_t position, std::size_t end) {
    while (position < end) {
        const Decoded decoded = decode(text, position, end);
        if (!is_white_space(decoded.code_point)) {
            return position;
        }
        position = decoded.next;
    }
    return end;
}

// The end of the last code point in [begin, end) that is not white space, or begin.
std::size_t trim_white_space(std::string_view text, std::size_t begin, std::size_t end) {
    while (end > begin) {
        const std::size_t start = previous_start(text, begin, end);
        if (!is_white_space(decode(text, start, end).code_point)) {
            return end;
        }
        end = start;
    }
    return begin;
}

// Where each run of white space inside span starts, and the end of span: the cuts that split no word.
std::vector<std::size_t> white_space_starts(std::string_view text, TextSpan span) {
    std::vector<std::size_t> starts;
    bool in_white_space = false;
    for (std::size_t position = span.begin; position < span.end;) {
        const Decoded decoded = decode(text, position, span.end);
        const bool white = is_white_space(decoded.code_point);
        if (white && !in_white_space) {
            starts.push_back(position);
        }
        in_white_space = white;
        position = decoded.next;
    }
    starts.push_back(span.end);
    return starts;
}

// The end of every code point in span.
std::vector<std::size_t> code_point_ends(std::string_view text, TextSpan span) {
    std::vector<std::size_t> ends;
    for (std::size_t position = span.begin; position < span.end;) {
        position = decode(text, position, span.end).next;
        ends.push_back(position);
    }
    return ends;
}

// The candidates after position, from a sorted list.
std::span<const std::size_t> candidates_after(const std::vector<std::size_t>& sorted, std::size_t position) {
    const auto first = std::upper_bound(sorted.begin(), sorted.end(), position);
    return {first, sorted.end()};
}

// The last of the ascending candidates that fits, found by galloping and then bisecting, so that a long
// sentence costs a few measures per piece. Assumes that a shorter piece fits when a longer one does; where
// that does not hold, the result still fits.
template <typename Fits>
std::optional<std::size_t> longest_fitting(std::span<const std::size_t> candidates, const Fits& fits) {
    const std::size_t count = candidates.size();
    std::size_t good = 0;         // this many candidates are known to fit
    std::size_t bad = count + 1;  // the first this many do not all fit
    for (std::size_t probe = 1; probe < bad;) {
        if (!fits(candidates[probe - 1])) {
            bad = probe;
        } else if (probe == count) {
            good = probe;
            break;
        } else {
            good = probe;
            probe = std::min(probe * 2, count);
        }
    }
    while (bad - good > 1) {
        const std::size_t middle = good + (bad - good) / 2;
        (fits(candidates[middle - 1]) ? good : bad) = middle;
    }
    if (good == 0) {
        return std::nullopt;
    }
    return candidates[good - 1];
}

// Points a break iterator at the bytes of span, which must outlive the walk.
void walk(icu::BreakIterator& iterator, std::string_view text, TextSpan span) {
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUTextPointer utf8(
        utext_openUTF8(nullptr, text.data() + span.begin, offset(span.end - span.begin), &status));
    check(status);
    iterator.setText(utf8.getAlias(), status);
    check(status);
}

}  // namespace

bool is_blank(std::string_view text) {
    return skip_white_space(text, 0, text.size()) == text.size();
}

SentenceSegmenter::SentenceSegmenter(const std::string& language) : language_(language) {
    UErrorCode status = U_ZERO_ERROR;
    sentences_.reset(icu::BreakIterator::createSentenceInstance(locale_of(language_), status));
    check(status);
}

SentenceSegmenter::~SentenceSegmenter() = default;

std::vector<TextSpan> SentenceSegmenter::split(std::string_view text, std::size_t limit, const PieceMeasure& measure) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("text too long to segment");
    }
    std::vector<TextSpan> pieces;
    std::size_t line_start = 0;
    while (true) {
        const std::size_t line_break = text.find_first_of("\r\n", line_start);
        const std::size_t line_end = line_break == std::string_view::npos ? text.size() : line_break;
        split_line(text, {line_start, line_end}, limit, measure, pieces);
        if (line_break == std::string_view::npos) {
            return pieces;
        }
        line_start = line_break + 1;
    }
}

void SentenceSegmenter::split_line(std::string_view text, TextSpan line, std::size_t limit, const PieceMeasure& measure,
                                   std::vector<TextSpan>& pieces) {
    if (is_blank(text.substr(line.begin, line.end - line.begin))) {
        return;
    }
    walk(*sentences_, text, line);
    std::size_t sentence_start = line.begin + static_cast<std::size_t>(sentences_->first());
    for (std::int32_t boundary = sentences_->next(); boundary != icu::BreakIterator::DONE;
         boundary = sentences_->next()) {
        const std::size_t sentence_end = line.begin + static_cast<std::size_t>(boundary);
        const std::size_t begin = skip_white_space(text, sentence_start, sentence_end);
        const TextSpan sentence{begin, trim_white_space(text, begin, sentence_end)};
        sentence_start = sentence_end;
        if (sentence.begin == sentence.end) {
            continue;
        }
        if (measure(text.substr(sentence.begin, sentence.end - sentence.begin)) <= limit) {
            pieces.push_back(sentence);
        } else {
            cut_to_fit(text, sentence, limit, measure, pieces);
        }
    }
}

void SentenceSegmenter::cut_to_fit(std::string_view text, TextSpan sentence, std::size_t limit,
                                   const PieceMeasure& measure, std::vector<TextSpan>& pieces) {
    const std::vector<std::size_t> before_white_space = white_space_starts(text, sentence);
    std::optional<std::vector<std::size_t>> words;  // for texts without spaces, or words longer than limit
    std::size_t start = sentence.begin;
    while (start < sentence.end) {
        const auto fits = [&](std::size_t cut) {
            return measure(text.substr(start, trim_white_space(text, start, cut) - start)) <= limit;
        };
        std::optional<std::size_t> cut = longest_fitting(candidates_after(before_white_space, start), fits);
        if (!cut) {
            if (!words) {
                words = word_boundaries(text, sentence);
            }
            const std::span<const std::size_t> later_words = candidates_after(*words, start);
            cut = longest_fitting(later_words, fits);
            if (!cut) {
                const std::vector<std::size_t> characters = code_point_ends(text, {start, later_words.front()});
                cut = longest_fitting(std::span<const std::size_t>(characters), fits).value_or(characters.front());
            }
        }
        pieces.push_back({start, trim_white_space(text, start, *cut)});
        start = skip_white_space(text, *cut, sentence.end);
    }
}

// The word boundaries after the start of sentence, up to and including its end.
std::vector<std::size_t> SentenceSegmenter::word_boundaries(std::string_view text, TextSpan sentence) {
    if (!words_) {
        UErrorCode status = U_ZERO_ERROR;
        words_.reset(icu::BreakIterator::createWordInstance(locale_of(language_), status));
        check(status);
    }
    walk(*words_, text, sentence);
    std::vector<std::size_t> boundaries;
    for (std::int32_t boundary = words_->next(); boundary != icu::BreakIterator::DONE; boundary = words_->next()) {
        boundaries.push_back(sentence.begin + static_cast<std::size_t>(boundary));
    }
    if (boundaries.empty() || boundaries.back() != sentence.end) {
        boundaries.push_back(sentence.end);
    }
    return boundaries;
}

}  // namespace halvora

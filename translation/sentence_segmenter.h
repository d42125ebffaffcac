#pragma once

#include <unicode/uversion.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace halvora {

// The bytes [begin, end) of a text.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const TextSpan&) const = default;
};

// The size of a piece of text as the engine sees it, for example the length of its token sequence.
using PieceMeasure = std::function<std::size_t(std::string_view piece)>;

// Whether text is empty or holds only white space (the Unicode White_Space property).
bool is_blank(std::string_view text);

// Cuts UTF-8 text into the pieces a sentence-level translation model is given: paragraphs at line breaks
// (LF, CR LF, CR), then sentences by the break rules of a language, with that language's abbreviations
// ("Mr.", "e.g.") not ending a sentence. Pieces never start or end with white space and are never blank;
// everything between them (spaces, line breaks, leading and trailing white space) is separator, so that the
// pieces and the separators between them concatenate to the text byte for byte.
//
// One object per thread: the break iterators it holds keep the position of the text they walk.
class SentenceSegmenter {
public:
    // language is a locale id or language tag ("en", "pt-BR"); one without rules of its own gets the
    // language-neutral rules.
    explicit SentenceSegmenter(const std::string& language);
    ~SentenceSegmenter();
    SentenceSegmenter(const SentenceSegmenter&) = delete;
    SentenceSegmenter& operator=(const SentenceSegmenter&) = delete;

    // The pieces of text, in order. A sentence whose measure exceeds limit is cut into pieces whose measure
    // does not: before white space where it can, else at another word boundary, else between characters. A
    // single character whose measure exceeds limit becomes a piece of its own. text must be shorter than 2 GiB.
    std::vector<TextSpan> split(std::string_view text, std::size_t limit, const PieceMeasure& measure);

private:
    void split_line(std::string_view text, TextSpan line, std::size_t limit, const PieceMeasure& measure,
                    std::vector<TextSpan>& pieces);
    void cut_to_fit(std::string_view text, TextSpan sentence, std::size_t limit, const PieceMeasure& measure,
                    std::vector<TextSpan>& pieces);
    std::vector<std::size_t> word_boundaries(std::string_view text, TextSpan sentence);

    std::string language_;
    std::unique_ptr<icu::BreakIterator> sentences_;
    std::unique_ptr<icu::BreakIterator> words_;  // made when a sentence first needs cutting
};

}  // namespace halvora

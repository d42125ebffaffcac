/*
 * Checks how text is cut into sentence spans and how a sentence over the limit is cut further. The
 * split helper builds a segmenter for one language, runs it on the text and hands the offsets to
 * pieces_of, which turns them into strings and fails if anything but white space was left out. A
 * limit counts in whatever unit the measure function returns, here bytes or words. The last test
 * keeps one segmenter for several texts, where split builds a new one per call.
 */
#include "translation/sentence_segmenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvora {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The largest size_t. Neither bytes nor words can exceed it, so pieces end at line breaks and
// sentence ends alone.
constexpr std::size_t no_limit = static_cast<std::size_t>(-1);

// Counts UTF-8 bytes, not characters: "é" measures 2 and "€" measures 3, which the limits of 3 and
// 2 further down depend on.
std::size_t bytes(std::string_view piece) {
    return piece.size();
}

// Counts spaces plus one, so an empty piece measures 1 and a doubled space would count as an extra
// word. The texts measured with it have single spaces.
std::size_t words(std::string_view piece) {
    std::size_t count = 1;
    for (const char byte : piece) {
        count += byte == ' ' ? 1 : 0;
    }
    return count;
}

// The pieces as text, after checking that pieces and separators give back the text byte for byte and that
// every separator is white space, so that nothing is dropped.
std::vector<std::string> pieces_of(std::string_view text, const std::vector<TextSpan>& spans) {
    std::vector<std::string> pieces;
    std::string joined;
    std::size_t copied = 0;
    for (const TextSpan& span : spans) {
        // Spans must come in text order without overlapping. The unsigned subtraction for the
        // separator would wrap if a span began before the previous one ended.
        EXPECT_LE(copied, span.begin);
        EXPECT_LT(span.begin, span.end);
        const std::string_view separator = text.substr(copied, span.begin - copied);
        EXPECT_TRUE(is_blank(separator)) << separator;
        pieces.emplace_back(text.substr(span.begin, span.end - span.begin));
        joined += std::string(separator) + pieces.back();
        copied = span.end;
    }
    // With no spans, copied is still 0 and this looks at the whole text, so an empty result passes
    // for blank text alone.
    EXPECT_TRUE(is_blank(text.substr(copied)));
    joined += text.substr(copied);
    EXPECT_EQ(joined, text);
    return pieces;
}

// The result holds copies of the pieces, so it may outlive the text that the spans index into.
std::vector<std::string> split(std::string_view text, const std::string& language = "en", std::size_t limit = no_limit,
                               const PieceMeasure& measure = bytes) {
    SentenceSegmenter segmenter(language);
    return pieces_of(text, segmenter.split(text, limit, measure));
}

TEST(SentenceSegmenter, SplitsParagraphsAtLineBreaksAndThenIntoSentences) {
    struct Case {
        const char* language;
        std::string text;
        std::vector<std::string> sentences;
    };
    // The period in "Mr. Smith" ends no sentence, yet "Mr.\nSmith" gives two pieces, because a
    // line break splits whatever stands before it. An unknown or empty language name must still
    // give sentences rather than an error.
    const Case cases[] = {
        {"en", "Mr. Smith went home. He said e.g. this works.", {"Mr. Smith went home.", "He said e.g. this works."}},
        {"en", "  One.\r\nTwo!  Three?\n\n\tFour  ", {"One.", "Two!", "Three?", "Four"}},
        {"en",
         "A title\nIts body. And more.\rAfter a carriage return",
         {"A title", "Its body.", "And more.", "After a carriage return"}},
        {"en", "Mr.\nSmith", {"Mr.", "Smith"}},
        {"en", "Pi is 3.14 today. Yes", {"Pi is 3.14 today.", "Yes"}},
        {"es", "Sr. García vino. ¿Qué tal? Bien.", {"Sr. García vino.", "¿Qué tal?", "Bien."}},
        {"zh", "你好。我很好。", {"你好。", "我很好。"}},
        {"pt-BR", "Olá. Tudo bem?", {"Olá.", "Tudo bem?"}},
        {"not a language", "Hello. World", {"Hello.", "World"}},
        {"", "\u00a0Hello.\u2003World\u00a0", {"Hello.", "World"}},
        {"en", "", {}},
        {"en", " \t\r\n\u00a0\r\n ", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(split(test.text, test.language), test.sentences);
    }
}

TEST(SentenceSegmenter, CutsALongTextWithoutPunctuationIntoPiecesThatFit) {
    std::string text;
    for (int word = 0; word < 1000; ++word) {
        // The number makes the words distinct, so a swapped or repeated piece would show when the
        // pieces are joined again.
        text += (word == 0 ? "" : " ") + std::string("word") + std::to_string(word);
    }
    const std::vector<std::string> pieces = split(text, "en", 50, words);
    // The longest pieces that fit, cut between words only.
    ASSERT_THAT(pieces, SizeIs(20));
    for (const std::string& piece : pieces) {
        EXPECT_EQ(words(piece), 50U) << piece;
    }
    std::string joined;
    for (const std::string& piece : pieces) {
        joined += (joined.empty() ? "" : " ") + piece;
    }
    EXPECT_EQ(joined, text);
}

TEST(SentenceSegmenter, CutsWordsLongerThanTheLimitBetweenCharacters) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::vector<std::string> pieces;
    };
    // In the first case 30 letters give 8 + 8 + 8 + 6 bytes, and the last 6 with " bb" would make
    // 9, over the limit of 8. Two "é" need 4 bytes, so a limit of 3 leaves one per piece. "aa bb"
    // would fit into 5 bytes, but the cut goes to the white space after "aa" rather than in front
    // of the comma.
    const Case cases[] = {
        {std::string(30, 'a') + " bb", 8, {"aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaa", "bb"}},
        {"ééééé", 3, {"é", "é", "é", "é", "é"}},
        {"aa bb,cc dd", 5, {"aa", "bb,cc", "dd"}},
        // Without white space to cut before, at the next word boundary.
        {"aa,bb,cc,dd", 5, {"aa,bb", ",cc,", "dd"}},
        // A character larger than the limit still comes through, as a piece of its own.
        {"a€b", 2, {"a", "€", "b"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(split(test.text, "en", test.limit), test.pieces);
    }
}

TEST(SentenceSegmenter, CutsTextWithoutSpacesAtWordBoundaries) {
    const std::string text = "我们今天下午去公园散步然后回家吃晚饭";
    // These characters take 3 bytes apiece, so 12 bytes hold at most four of them, and a size
    // above 3 means at least two.
    const std::vector<std::string> pieces = split(text, "zh", 12);
    EXPECT_THAT(pieces, SizeIs(::testing::Gt(1U)));
    EXPECT_THAT(pieces, Each(SizeIs(::testing::Le(12U))));
    // Dictionary words, not single characters, wherever the limit allows two of them.
    EXPECT_THAT(pieces, Each(SizeIs(::testing::Gt(3U))));
}

TEST(SentenceSegmenter, MeasuresEverySentenceAndOnlyCutsThoseOverTheLimit) {
    std::vector<std::string> measured;
    const PieceMeasure recording = [&measured](std::string_view piece) {
        measured.emplace_back(piece);
        return words(piece);
    };
    // The first sentence measures 3 words against a limit of 2 and is cut. The second measures
    // exactly 2 and stays whole, as the limit is inclusive.
    EXPECT_THAT(split("One two three. Four five.", "en", 2, recording), ElementsAre("One two", "three.", "Four five."));
    // A sentence that fits is measured once. How often parts of the cut sentence are measured is
    // left open.
    EXPECT_THAT(measured, ::testing::Contains("Four five.").Times(1));
}

TEST(IsBlank, TakesOnlyWhiteSpaceForBlank) {
    // The empty string has to count as blank: pieces_of passes it as the separator when a long
    // word is cut between two letters.
    for (const char* blank : {"", " ", "\t\r\n", "\u00a0\u2003\u3000", "\u2028"}) {
        EXPECT_TRUE(is_blank(blank)) << blank;
    }
    // U+200B, the zero width space, lacks the Unicode white space property despite its name, so it
    // counts as text.
    for (const char* text : {"a", " . ", "\u200b", " x "}) {
        EXPECT_FALSE(is_blank(text)) << text;
    }
}

TEST(SentenceSegmenter, SplitsTextAfterText) {
    SentenceSegmenter segmenter("en");
    const std::string first = "First one. Second one.";
    // Shorter than the first text, so boundaries kept from that one would lie past its end.
    const std::string second = "Third.";
    EXPECT_THAT(pieces_of(first, segmenter.split(first, no_limit, bytes)), ElementsAre("First one.", "Second one."));
    EXPECT_THAT(pieces_of(second, segmenter.split(second, no_limit, bytes)), ElementsAre("Third."));
    EXPECT_THAT(segmenter.split("", no_limit, bytes), IsEmpty());
}

}  // namespace
}  // namespace halvora

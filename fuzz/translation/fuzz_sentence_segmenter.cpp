// Splits arbitrary UTF-8 text into the pieces verbator translates. The first input byte chooses the
// language and the piece limit, the second a fixed cost added to every measure (as a model adapter adds its
// own tokens); the rest is the text, measured in bytes. Checked on every valid UTF-8 text:
// - the pieces and the separators between them concatenate to the text byte for byte;
// - pieces are in order, never blank, and separators hold only white space, so nothing is dropped;
// - no piece measures more than the limit (which every single character fits).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "translation/sentence_segmenter.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

constexpr std::array<const char*, 10> languages{"en", "de", "es", "fr", "pt-BR", "zh", "ja", "th", "ar", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    if (!halvora::json::is_valid_utf8(text)) {
        return 0;
    }
    const std::string language = languages[data[0] % languages.size()];
    const std::size_t cost = data[1] % 4;
    const std::size_t limit = cost + 4 + data[0] / languages.size() % 64;
    const halvora::PieceMeasure measure = [cost](std::string_view piece) { return piece.size() + cost; };

    halvora::SentenceSegmenter segmenter(language);
    const std::vector<halvora::TextSpan> pieces = segmenter.split(text, limit, measure);

    std::string joined;
    std::size_t copied = 0;
    for (const halvora::TextSpan& piece : pieces) {
        require(copied <= piece.begin && piece.begin < piece.end && piece.end <= text.size());
        const std::string_view separator = text.substr(copied, piece.begin - copied);
        const std::string_view content = text.substr(piece.begin, piece.end - piece.begin);
        require(halvora::is_blank(separator));
        require(!halvora::is_blank(content));
        require(measure(content) <= limit);
        joined.append(separator);
        joined.append(content);
        copied = piece.end;
    }
    require(halvora::is_blank(text.substr(copied)));
    joined.append(text.substr(copied));
    require(joined == text);
    return 0;
}

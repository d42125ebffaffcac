/*
 * Loads a token list from disk and indexes it in both directions. The reader returns tokens in
 * file order, and the constructor turns each position into an id, so the order of the file fixes
 * the ids. JSON goes through a streaming pass first and a full parse only when that pass stops;
 * other paths are split into lines.
 */
#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "models/vocabulary.h"

namespace ctranslate2::engine {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    // The stream opens at its end, so tellg gives the size; it gives -1 when opening failed, which
    // the clamp turns into an empty string.
    std::string content(static_cast<std::size_t>(std::max<std::streamoff>(stream.tellg(), 0)), '\0');
    stream.seekg(0);
    stream.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
    return content;
}

// Collects the strings of a JSON array of strings as the parser meets them, without building the document; any
// other JSON stops the parse (and is then parsed whole for the error it makes).
struct TokenArrayReader {
    std::vector<std::string> tokens;
    std::size_t depth = 0;

    // Only the outermost array is accepted: a nested one brings depth to 2 and stops the parse.
    bool start_array(std::size_t) { return ++depth == 1; }
    bool end_array() {
        --depth;
        return true;
    }
    bool string(std::string& value) {
        tokens.push_back(std::move(value));
        return depth == 1;
    }
    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(nlohmann::json::number_integer_t) { return false; }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return false; }
    bool number_float(nlohmann::json::number_float_t, const std::string&) { return false; }
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool start_object(std::size_t) { return false; }
    bool key(std::string&) { return false; }
    bool end_object() { return false; }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }
};

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final newline adds no empty token, but empty lines inside the text are kept, so later ids
    // don't shift: "a\n\nb\n" gives "a", "", "b".
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Carriage returns are removed only when every line ends in one; a single line without it
    // leaves them all as token content.
    bool all_crlf = !lines.empty();
    for (const auto& line : lines)
        all_crlf = all_crlf && !line.empty() && line.back() == '\r';
    if (all_crlf)
        for (auto& line : lines)
            line.pop_back();
    return lines;
}

}  // namespace

Vocabulary::Vocabulary(std::vector<std::string> tokens, const std::string& unk_token) : tokens_(std::move(tokens)) {
    // The keys view tokens_, which therefore never grows past this.
    tokens_.reserve(tokens_.size() + 1);
    ids_.reserve(tokens_.size() + 1);
    // emplace keeps the existing entry, so a duplicate token resolves to its first id while
    // to_token still answers for the later ones.
    for (std::size_t id = 0; id < tokens_.size(); ++id)
        ids_.emplace(tokens_[id], id);
    if (ids_.count(unk_token) == 0) {
        tokens_.push_back(unk_token);
        // The key must view the stored copy, not the parameter, which may not outlive the
        // constructor. With three tokens, the appended one gets id 3.
        ids_.emplace(tokens_.back(), tokens_.size() - 1);
    }
    unk_id_ = ids_.at(unk_token);
}

std::size_t Vocabulary::to_id(std::string_view token) const {
    const auto found = ids_.find(token);
    return found == ids_.end() ? unk_id_ : found->second;
}

const std::string& Vocabulary::to_token(std::size_t id) const {
    // The table holds at least the unknown token, so size() - 1 can't wrap.
    if (id >= tokens_.size())
        throw std::invalid_argument("Invalid token ID " + std::to_string(id) + ": valid IDs are between 0 and " +
                                    std::to_string(tokens_.size() - 1));
    return tokens_[id];
}

std::vector<std::string> read_vocabulary_file(const std::string& path) {
    const std::string content = read_file(path);
    if (path.ends_with(".json")) {
        TokenArrayReader reader;
        if (nlohmann::json::sax_parse(content, &reader))
            return std::move(reader.tokens);
        return nlohmann::json::parse(content).get<std::vector<std::string>>();
    }
    return split_lines(content);
}

}  // namespace ctranslate2::engine

/*
 * Reads a token list from JSON or text and maps between tokens and ids. A token's position in the
 * list is its id, so the reading code must keep order and blank entries.
 */
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "models/vocabulary.h"

namespace ctranslate2::engine {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// A final newline adds no empty line, but blank lines inside are kept so later ids don't shift:
// "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Carriage returns are removed only if every line ends with one; otherwise they stay part of
    // the tokens.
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
    ids_.reserve(tokens_.size() + 1);
    for (std::size_t id = 0; id < tokens_.size(); ++id)
        ids_.emplace(tokens_[id], id);
    if (ids_.count(unk_token) == 0) {
        // The size is read before the push, so it equals the new token's index.
        ids_.emplace(unk_token, tokens_.size());
        tokens_.push_back(unk_token);
    }
    unk_id_ = ids_.at(unk_token);
}

std::size_t Vocabulary::to_id(const std::string& token) const {
    const auto found = ids_.find(token);
    return found == ids_.end() ? unk_id_ : found->second;
}

const std::string& Vocabulary::to_token(std::size_t id) const {
    if (id >= tokens_.size())
        throw std::invalid_argument("Invalid token ID " + std::to_string(id) + ": valid IDs are between 0 and " +
                                    std::to_string(tokens_.size() - 1));
    return tokens_[id];
}

std::vector<std::string> read_vocabulary_file(const std::string& path) {
    const std::string content = read_file(path);
    if (path.ends_with(".json"))
        return nlohmann::json::parse(content).get<std::vector<std::string>>();
    return split_lines(content);
}

}  // namespace ctranslate2::engine

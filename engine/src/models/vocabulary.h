#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ctranslate2::engine {

// Token table: lookups map unknown strings to the unknown token, which is appended when missing.
class Vocabulary {
public:
    Vocabulary(std::vector<std::string> tokens, const std::string& unk_token);
    // The ids' keys are views of the tokens: a copy would view the original's.
    Vocabulary(const Vocabulary&) = delete;
    Vocabulary& operator=(const Vocabulary&) = delete;

    std::size_t size() const { return tokens_.size(); }
    // The first id of token, or the unknown token's id.
    std::size_t to_id(std::string_view token) const;
    bool contains(std::string_view token) const { return ids_.count(token) != 0; }
    // Throws std::invalid_argument "Invalid token ID <id>: valid IDs are between 0 and <size-1>".
    const std::string& to_token(std::size_t id) const;

private:
    std::vector<std::string> tokens_;
    std::unordered_map<std::string_view, std::size_t> ids_;
    std::size_t unk_id_ = 0;
};

// Reads a vocabulary file: a JSON array of strings (.json) or one token per line (.txt).
std::vector<std::string> read_vocabulary_file(const std::string& path);

}  // namespace ctranslate2::engine

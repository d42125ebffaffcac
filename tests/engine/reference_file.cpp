/*
 * Parses whitespace-separated reference text into one ReferenceFile for the engine tests to
 * compare against. read_reference_file checks the header, then lets a keyword choose how each
 * record is read, with read_list and read_matrix consuming the fields. The order of the reads is
 * the file format, so reordering them breaks parsing. A failed extraction turns later ones into
 * no-ops, which is why stream errors are checked after the loop and not at each field.
 */
#include <fstream>
#include <stdexcept>

#include "reference_file.h"

namespace halvora::engine_test {
namespace {

// A list is its length followed by that many items, so a length of 0 gives an empty vector.
template <typename T>
std::vector<T> read_list(std::istream& in) {
    std::size_t count = 0;
    in >> count;
    std::vector<T> values(count);
    for (auto& value : values)
        in >> value;
    return values;
}

std::vector<float> read_matrix(std::istream& in, const std::string& keyword, std::size_t& cols) {
    std::string word;
    std::size_t rows = 0;
    in >> word >> rows >> cols;
    // The keyword guards against a record that has slipped out of step, for instance after a list
    // with a wrong length.
    if (word != keyword)
        throw std::runtime_error("reference file: expected " + keyword + ", got " + word);
    // Values are kept flat. The caller gets the width through cols and can derive the row count
    // from the size.
    std::vector<float> values(rows * cols);
    for (auto& value : values)
        in >> value;
    return values;
}

}  // namespace

// Searches in file order, so the first of two equal names wins. The reference points into examples
// and is valid only while that vector is unchanged.
const ReferenceExample& ReferenceFile::example(const std::string& name) const {
    for (const auto& candidate : examples)
        if (candidate.name == name)
            return candidate;
    throw std::out_of_range("reference file has no example " + name);
}

ReferenceFile read_reference_file(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    ReferenceFile file;
    std::string word;
    int version = 0;
    in >> word >> version;
    if (word != "reference" || version != 1)
        throw std::runtime_error("not a reference file: " + path);
    // Two things stop the loop: the word "end", with the stream still usable, or a failed read,
    // which the check after the loop turns into an error.
    while (in >> word && word != "end") {
        if (word == "model") {
            in >> file.model;
        } else if (word == "compute") {
            in >> file.compute;
        } else if (word == "vocabulary") {
            in >> file.vocabulary;
        } else if (word == "example") {
            ReferenceExample example;
            in >> example.name;
            example.source = read_list<std::size_t>(in);
            example.decoder_input = read_list<std::size_t>(in);
            example.encoder = read_matrix(in, "encoder", example.dim);
            // Both matrices write their width here and it is then dropped, as ReferenceExample
            // keeps only the encoder's.
            std::size_t cols = 0;
            example.logits = read_matrix(in, "logits", cols);
            example.log_probs = read_matrix(in, "log_probs", cols);
            file.examples.push_back(std::move(example));
        } else if (word == "batch") {
            ReferenceBatch batch;
            in >> batch.name;
            batch.examples = read_list<std::string>(in);
            file.batches.push_back(std::move(batch));
        } else if (word == "translation") {
            ReferenceTranslation translation;
            in >> translation.name >> translation.max_decoding_length;
            translation.source = read_list<std::string>(in);
            translation.prefix = read_list<std::string>(in);
            translation.output = read_list<std::string>(in);
            in >> translation.score;
            file.translations.push_back(std::move(translation));
        } else {
            throw std::runtime_error("reference file: unexpected " + word);
        }
    }
    if (!in)
        throw std::runtime_error("reference file ends early: " + path);
    return file;
}

// The directory is fixed at compile time through a macro.
std::string models_directory() {
    return HALVORA_ENGINE_TEST_MODELS;
}

}  // namespace halvora::engine_test

#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace halvora::engine_test {

// One teacher-forced example of a reference file written by engine/tools/reference_data.py.
struct ReferenceExample {
    std::string name;
    std::vector<std::size_t> source;
    std::vector<std::size_t> decoder_input;
    std::size_t dim = 0;
    std::vector<float> encoder;    // [source length, dim]
    std::vector<float> logits;     // [steps, vocabulary]
    std::vector<float> log_probs;  // [steps, vocabulary]
};

struct ReferenceTranslation {
    std::string name;
    std::size_t max_decoding_length = 0;
    std::vector<std::string> source;
    std::vector<std::string> prefix;
    std::vector<std::string> output;
    float score = 0;
};

struct ReferenceBatch {
    std::string name;
    std::vector<std::string> examples;
};

struct ReferenceFile {
    std::string model;
    std::string compute;
    std::size_t vocabulary = 0;
    std::vector<ReferenceExample> examples;
    std::vector<ReferenceBatch> batches;
    std::vector<ReferenceTranslation> translations;

    const ReferenceExample& example(const std::string& name) const;
};

ReferenceFile read_reference_file(const std::string& path);

// Directory of the committed test models.
std::string models_directory();

}  // namespace halvora::engine_test

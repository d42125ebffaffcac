/*
 * Writes model files and prepares model directories for the engine tests, and builds names for
 * their parameterized cases. The encoder sends every header field through two small helpers, so
 * integers and strings have one format throughout, and the file's binary version decides which
 * fields appear. Its result is a string of raw bytes, which the text writer can store unchanged
 * because it opens files in binary mode.
 */
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "model_directory.h"
#include "reference_file.h"

namespace halvora::engine_test {
namespace {

// Emits the lowest byte first on any host: 0x0102 as 16 bits becomes 02 01. T sets the width,
// hence the explicit casts at the calls.
template <typename T>
void put(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFFu));
}

void put_string(std::string& out, const std::string& text) {
    // The stored length counts the closing zero byte, so "abc" is written with length 4. Text is
    // limited to 65534 bytes.
    put(out, static_cast<std::uint16_t>(text.size() + 1));
    out += text;
    out.push_back('\0');
}

}  // namespace

std::string encode_model_file(const ctranslate2::engine::ModelFile& file) {
    using ctranslate2::engine::item_size;
    std::string out;
    put(out, file.binary_version);
    if (file.binary_version >= 2) {
        put_string(out, file.spec_name);
        put(out, file.spec_revision);
    }
    put(out, static_cast<std::uint32_t>(file.variables.size()));
    for (const auto& [name, tensor] : file.variables) {
        put_string(out, name);
        put(out, static_cast<std::uint8_t>(tensor.shape.size()));
        for (std::size_t dim : tensor.shape)
            put(out, static_cast<std::uint32_t>(dim));
        // From version 4 on, a type code and the byte count are stored; before that, the item size
        // and the number of elements. A 2 x 3 float32 tensor thus has the count 24 or 6.
        if (file.binary_version >= 4) {
            put(out, static_cast<std::uint8_t>(tensor.dtype));
            put(out, static_cast<std::uint32_t>(tensor.bytes.size()));
        } else {
            put(out, static_cast<std::uint8_t>(item_size(tensor.dtype)));
            put(out, static_cast<std::uint32_t>(tensor.size()));
        }
        out.append(reinterpret_cast<const char*>(tensor.bytes.data()), tensor.bytes.size());
    }
    if (file.binary_version >= 3) {
        put(out, static_cast<std::uint32_t>(file.aliases.size()));
        for (const auto& [alias, target] : file.aliases) {
            put_string(out, alias);
            put_string(out, target);
        }
    }
    return out;
}

std::string case_name(const std::string& model, ctranslate2::ComputeType compute) {
    std::string name = model + "_" + ctranslate2::compute_type_to_str(compute);
    // The cast is needed because isalnum is undefined for negative char values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

void write_text(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void copy_model(const std::string& name, const std::filesystem::path& directory) {
    std::filesystem::copy(std::filesystem::path(models_directory()) / name, directory,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

}  // namespace halvora::engine_test

/*
 * Makes a uniquely named directory with mkdtemp and deletes its whole tree in the destructor,
 * through the error_code overload because an exception leaving a destructor would end the process.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace halvora::diarization::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "voxsplit-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    root = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace halvora::diarization::testing

/*
 * Makes a uniquely named directory on construction and deletes its whole tree on destruction.
 */
#include "temporary_directory.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace halvora::testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvora-test-XXXXXX").string();
    // Replaces the six X characters in place, so pattern holds the real name only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    root = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::filesystem::remove_all(root, ignored);
}

}  // namespace halvora::testing

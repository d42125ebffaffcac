/*
 * Creates a uniquely named directory and deletes it on destruction.
 */
#include "temporary_directory.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace halvora::support {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvora-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    root_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace halvora::support

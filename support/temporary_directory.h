#pragma once

#include <filesystem>
#include <string>

namespace halvora::support {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::string string() const { return root_.string(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return root_ / name; }

private:
    std::filesystem::path root_;
};

}  // namespace halvora::support

/*
 * Pushes a byte view out through repeated POSIX writes, trimming what each call accepted, so a
 * short write resumes at the first byte still unsent.
 */
#include "translation/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace halvora {

void write_all(int descriptor, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

}  // namespace halvora

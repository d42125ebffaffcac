/*
 * Appends a frame to a text file that is opened anew on every call, so no state stays between
 * calls.
 */
#include "frame_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace halvora::support {

void record_frame(std::string_view channel, std::string_view frame) {
    const char* directory = std::getenv("HALVORA_FRAME_RECORD_DIR");
    if (directory == nullptr || *directory == '\0') {
        return;
    }
    ::mkdir(directory, 0755);
    // The process id keeps processes that run side by side out of each other's files.
    std::ofstream file(std::string(directory) + "/frames-" + std::to_string(::getpid()) + ".txt", std::ios::app);
    file << channel << ' ' << frame << '\n';
}

}  // namespace halvora::support

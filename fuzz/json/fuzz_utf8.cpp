// Compares is_valid_utf8 with a reference written from the table of well-formed byte sequences, and checks
// that quote accepts exactly the same texts and that parse reads its output back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"
#include "reference_utf8.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool valid = halvora::json::is_valid_utf8(text);
    require(valid == halvora::json::fuzzing::reference_valid_utf8(data, size));
    std::string quoted;
    try {
        quoted = halvora::json::quote(text);
    } catch (const halvora::json::Error&) {
        require(!valid);
        return 0;
    }
    require(valid);
    require(halvora::json::parse(quoted).as_string() == text);
    return 0;
}

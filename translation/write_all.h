#pragma once

#include <string_view>

namespace halvora {

// Writes every byte to the descriptor, repeating the write after an interruption by a signal. Stops at
// the first other failure or a write of nothing: what cannot be delivered is lost without notice.
void write_all(int descriptor, std::string_view bytes) noexcept;

}  // namespace halvora

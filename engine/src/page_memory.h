#pragma once

#include <cstddef>

namespace ctranslate2::engine {

// Faults in the whole pages of [memory, memory + size), memory about to be written whole (a weight read at load),
// in one call instead of one page fault at a time; the resident memory is what writing it would make resident.
// Advice only: where the system cannot do it, the pages are faulted in when they are written.
void prefault_pages(void* memory, std::size_t size) noexcept;

}  // namespace ctranslate2::engine

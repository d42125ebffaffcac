/*
 * Asks the kernel to populate a buffer's pages for writing; without MADV_POPULATE_WRITE it does
 * nothing.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "page_memory.h"

namespace ctranslate2::engine {

void prefault_pages(void* memory, std::size_t size) noexcept {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    // Rounding inward skips partly covered pages: with 4096-byte pages, start 5000 and size 10000
    // give 8192 to 12288.
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + size) / page * page;
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)memory;
    (void)size;
#endif
}

}  // namespace ctranslate2::engine

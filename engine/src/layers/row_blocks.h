#pragma once

#include <cstddef>
#include <functional>

namespace ctranslate2::engine {

class ThreadPool;

// Calls body(first, last) over blocks of [0, rows), rows of cols values each, with whole groups of rows_multiple
// rows per block: in parallel on pool when the rows hold enough values for the threads' shares to outweigh
// handing them over, otherwise once on the caller (a few rows, as at one sentence, stay serial).
void for_row_blocks(ThreadPool& pool, std::size_t rows, std::size_t cols, std::size_t rows_multiple,
                    const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace ctranslate2::engine

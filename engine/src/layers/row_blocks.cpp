#include <algorithm>

#include "layers/row_blocks.h"
#include "thread_pool.h"

namespace ctranslate2::engine {
namespace {

// Below this many values (32 rows of a model dimension of 1,024) the rows stay on the caller: measured at one
// sentence (4 rows at beam 4), handing a norm or a quantization of a few rows to the pool cost more than it saved.
constexpr std::size_t parallel_values = 32768;
// Values per block at least, so that a block is worth a claim.
constexpr std::size_t block_values = 8192;

}  // namespace

void for_row_blocks(ThreadPool& pool, std::size_t rows, std::size_t cols, std::size_t rows_multiple,
                    const std::function<void(std::size_t, std::size_t)>& body) {
    if (rows == 0)
        return;
    if (pool.size() == 1 || rows * cols < parallel_values) {
        body(0, rows);
        return;
    }
    rows_multiple = std::max<std::size_t>(rows_multiple, 1);
    const std::size_t block_rows = (block_values + cols - 1) / std::max<std::size_t>(cols, 1);
    pool.parallel_for(rows, (block_rows + rows_multiple - 1) / rows_multiple * rows_multiple, body);
}

}  // namespace ctranslate2::engine

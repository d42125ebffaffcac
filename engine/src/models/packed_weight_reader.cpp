#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "cpu/packed_int8.h"
#include "cpu/quantization.h"
#include "models/packed_weight_reader.h"
#include "page_memory.h"

namespace ctranslate2::engine {
namespace {

// Faults in the pages of [memory, memory + size) on the threads of pool, in pieces bounded by multiples of 2 MiB:
// the page table pages of a piece are then its thread's alone, which threads faulting in neighbouring pages
// would otherwise take turns to lock.
void prefault_in_parallel(void* memory, std::size_t size, ThreadPool& pool) {
    constexpr std::size_t piece = std::size_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t base = start / piece * piece;
    const std::size_t pieces = (start + size - base + piece - 1) / piece;
    pool.parallel_for(pieces, 1, [&](std::size_t begin, std::size_t end) {
        const std::uintptr_t from = std::max<std::uintptr_t>(start, base + begin * piece);
        const std::uintptr_t to = std::min<std::uintptr_t>(start + size, base + end * piece);
        prefault_pages(reinterpret_cast<void*>(from), to - from);
    });
}

}  // namespace

void read_packed_int8(Tensor& tensor, const PayloadReader& read, const PackedReadOptions& options) {
    if (tensor.dtype != DataType::Int8 || tensor.shape.size() != 2)
        throw std::invalid_argument("only int8 matrices are read packed");
    const std::size_t n = tensor.rows();
    const std::size_t k = tensor.row_size();
    const std::size_t chunk_rows =
        std::max<std::size_t>(1, options.chunk_bytes / (kInt8PanelRows * std::max<std::size_t>(k, 1))) *
        kInt8PanelRows;
    const bool parallel = options.pool != nullptr && options.pool->size() > 1;
    const std::size_t block_rows = chunk_rows * (parallel ? options.pool->size() : 1);
    const std::size_t panel_bytes = packed_int8_size(kInt8PanelRows, k);
    tensor.bytes.resize(packed_int8_size(n, k));  // pack_int8 writes every byte, padding too
    std::int8_t* packed = tensor.data<std::int8_t>();
    // One thread faults in the pages of a chunk just before it packs it, so that they are still in cache; several
    // fault in the whole matrix first, as they would contend for the page tables of neighbouring chunks.
    if (parallel)
        prefault_in_parallel(packed, tensor.bytes.size(), *options.pool);
    ByteBuffer staging(std::min(n, block_rows) * k);
    const auto* staged = reinterpret_cast<const std::int8_t*>(staging.data());
    // Chunks [begin, end) of the block of count rows from row first on.
    const auto pack_chunks = [&](std::size_t first, std::size_t count, std::size_t begin, std::size_t end) {
        for (std::size_t chunk = begin; chunk < end; ++chunk) {
            const std::size_t offset = chunk * chunk_rows;
            const std::size_t rows = std::min(chunk_rows, count - offset);
            std::int8_t* destination = packed + (first + offset) / kInt8PanelRows * panel_bytes;
            if (!parallel)
                prefault_pages(destination, packed_int8_size(rows, k));
            pack_int8(staged + offset * k, rows, k, destination);
            if (options.compensation != nullptr)
                weight_compensation(destination, rows, k, options.compensation + first + offset);
        }
    };
    for (std::size_t first = 0; first < n; first += block_rows) {
        const std::size_t count = std::min(block_rows, n - first);
        const std::size_t chunks = (count + chunk_rows - 1) / chunk_rows;
        for (std::size_t chunk = 0; chunk < chunks; ++chunk)
            read(staging.data() + chunk * chunk_rows * k, std::min(chunk_rows, count - chunk * chunk_rows) * k);
        if (parallel)
            options.pool->parallel_for(chunks, 1, [&](std::size_t begin, std::size_t end) {
                pack_chunks(first, count, begin, end);
            });
        else
            pack_chunks(first, count, 0, chunks);
    }
    tensor.layout = Layout::Int8Panels;
}

}  // namespace ctranslate2::engine

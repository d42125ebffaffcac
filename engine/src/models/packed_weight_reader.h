#pragma once

#include <cstddef>
#include <cstdint>

#include "models/model_file.h"
#include "tensor.h"
#include "thread_pool.h"

namespace ctranslate2::engine {

// Rows staged at a time when an int8 matrix is read packed: whole panels of about 256 KiB, so that the staged
// rows are still in cache when they are packed.
inline constexpr std::size_t kPackedReadChunkBytes = 256 * 1024;

struct PackedReadOptions {
    std::size_t chunk_bytes = kPackedReadChunkBytes;
    // When set, receives the matrix's weight_compensation for the selected kernels (weight_compensation_size of the
    // rows values), computed a chunk at a time while its packed rows are in cache.
    std::int32_t* compensation = nullptr;
    // When set, a chunk for each of its threads is read at a time, and the chunks are packed in parallel.
    ThreadPool* pool = nullptr;
};

// Reads the row-major payload of the int8 matrix tensor (shape and type set, no bytes yet) through read, chunks of
// whole panels at a time, straight into the packed layout of the integer products (packed_int8.h): no copy of the
// whole matrix is staged, and no pass runs over it after it is read.
void read_packed_int8(Tensor& tensor, const PayloadReader& read, const PackedReadOptions& options = {});

}  // namespace ctranslate2::engine

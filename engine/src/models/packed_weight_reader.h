#pragma once

#include <cstddef>

#include "models/model_file.h"
#include "tensor.h"

namespace ctranslate2::engine {

// Rows staged at a time when an int8 matrix is read packed: whole panels of about 256 KiB, so that the staged
// rows are still in cache when they are packed.
inline constexpr std::size_t kPackedReadChunkBytes = 256 * 1024;

// Reads the row-major payload of the int8 matrix tensor (shape and type set, no bytes yet) through read, a chunk
// of whole panels at a time, straight into the packed layout of the integer products (packed_int8.h): no copy of
// the whole matrix is staged, and no pass runs over it after it is read.
void read_packed_int8(Tensor& tensor, const PayloadReader& read, std::size_t chunk_bytes = kPackedReadChunkBytes);

}  // namespace ctranslate2::engine

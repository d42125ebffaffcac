/*
 * Reads a row-major int8 matrix chunk by chunk through a small staging buffer and packs each chunk
 * into its final place.
 */
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "cpu/packed_int8.h"
#include "models/packed_weight_reader.h"

namespace ctranslate2::engine {

void read_packed_int8(Tensor& tensor, const PayloadReader& read, std::size_t chunk_bytes) {
    if (tensor.dtype != DataType::Int8 || tensor.shape.size() != 2)
        throw std::invalid_argument("only int8 matrices are read packed");
    const std::size_t n = tensor.rows();
    const std::size_t k = tensor.row_size();
    // Rounds down to whole panels but keeps at least one, even when a panel exceeds the chunk
    // size. The inner max avoids dividing by zero for empty rows.
    const std::size_t chunk_rows =
        std::max<std::size_t>(1, chunk_bytes / (kInt8PanelRows * std::max<std::size_t>(k, 1))) * kInt8PanelRows;
    const std::size_t panel_bytes = packed_int8_size(kInt8PanelRows, k);
    tensor.bytes.resize(packed_int8_size(n, k));  // pack_int8 writes every byte, padding too
    ByteBuffer staging(std::min(n, chunk_rows) * k);
    const auto* rows = reinterpret_cast<const std::int8_t*>(staging.data());
    for (std::size_t first = 0; first < n; first += chunk_rows) {
        const std::size_t count = std::min(chunk_rows, n - first);
        read(staging.data(), count * k);
        // first is a multiple of the panel height, so the division is exact, and just the last
        // chunk can end in a partial panel.
        pack_int8(rows, count, k, tensor.data<std::int8_t>() + first / kInt8PanelRows * panel_bytes);
    }
    tensor.layout = Layout::Int8Panels;
}

}  // namespace ctranslate2::engine

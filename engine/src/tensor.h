#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ctranslate2::engine {

// Element types as coded in model.bin.
enum class DataType : std::uint8_t { Float32 = 0, Int8 = 1, Int16 = 2, Int32 = 3, Float16 = 4, BFloat16 = 5 };

std::size_t item_size(DataType type);

// The order of a tensor's bytes: row-major, or the panels of the integer product kernels (packed_int8.h).
enum class Layout : std::uint8_t { RowMajor, Int8Panels };

// A dense array with its element type; rank 0 is a scalar with one element. Element i is bytes[i] only in the
// row-major layout.
struct Tensor {
    DataType dtype = DataType::Float32;
    Layout layout = Layout::RowMajor;
    std::vector<std::size_t> shape;
    std::vector<std::byte> bytes;

    std::size_t size() const;
    bool is_scalar() const { return shape.empty(); }
    std::size_t rows() const { return shape.empty() ? 1 : shape.front(); }
    std::size_t row_size() const;

    template <typename T>
    const T* data() const {
        return reinterpret_cast<const T*>(bytes.data());
    }
    template <typename T>
    T* data() {
        return reinterpret_cast<T*>(bytes.data());
    }

    // Element i converted to float, whatever the stored type.
    float element_as_float(std::size_t i) const;

    static Tensor make(DataType type, std::vector<std::size_t> shape);
};

}  // namespace ctranslate2::engine

/*
 * Works out how large a Tensor is, allocates it and reads single elements as float. Tensor::make
 * multiplies size() by item_size() to get the byte count, and element_as_float chooses the stored
 * type by dtype, checking neither the index nor the layout.
 */
#include <functional>
#include <numeric>
#include <stdexcept>

#include "cpu/half_float.h"
#include "tensor.h"

namespace ctranslate2::engine {

std::size_t item_size(DataType type) {
    switch (type) {
    case DataType::Int8: return 1;
    case DataType::Int16:
    case DataType::Float16:
    case DataType::BFloat16: return 2;
    case DataType::Float32:
    case DataType::Int32: return 4;
    }
    return 0;
}

std::size_t Tensor::size() const {
    return std::accumulate(shape.begin(), shape.end(), std::size_t{1}, std::multiplies<>());
}

std::size_t Tensor::row_size() const {
    // A zero first dimension is replaced by 1 as divisor, so {0, 4} gives 0 without dividing by
    // zero, while {3, 4} gives 12 / 3 = 4.
    return shape.empty() ? 1 : size() / (shape.front() == 0 ? 1 : shape.front());
}

float Tensor::element_as_float(std::size_t i) const {
    switch (dtype) {
    case DataType::Float32: return data<float>()[i];
    case DataType::Int8: return static_cast<float>(data<std::int8_t>()[i]);
    case DataType::Int16: return static_cast<float>(data<std::int16_t>()[i]);
    case DataType::Int32: return static_cast<float>(data<std::int32_t>()[i]);
    case DataType::Float16: return half_to_float(data<std::uint16_t>()[i]);
    case DataType::BFloat16: return bfloat16_to_float(data<std::uint16_t>()[i]);
    }
    return 0;
}

Tensor Tensor::make(DataType type, std::vector<std::size_t> shape) {
    Tensor tensor;
    tensor.dtype = type;
    tensor.shape = std::move(shape);
    // The explicit zero matters: resize() on a ByteBuffer would leave the new bytes uninitialized.
    tensor.bytes.assign(tensor.size() * item_size(type), std::byte{0});
    return tensor;
}

}  // namespace ctranslate2::engine

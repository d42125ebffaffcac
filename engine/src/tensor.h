#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace ctranslate2::engine {

// Element types as coded in model.bin.
enum class DataType : std::uint8_t { Float32 = 0, Int8 = 1, Int16 = 2, Int32 = 3, Float16 = 4, BFloat16 = 5 };

std::size_t item_size(DataType type);

// The order of a tensor's bytes: row-major, or the panels of the integer product kernels (packed_int8.h).
enum class Layout : std::uint8_t { RowMajor, Int8Panels };

// Allocates like std::allocator but leaves elements that a container adds without a value uninitialized, so
// that growing a buffer about to be overwritten whole (a payload read from model.bin) does not fill it first.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };

    template <typename U>
    void construct(U* element) noexcept {
        ::new (static_cast<void*>(element)) U;
    }
    template <typename U, typename... Args>
    void construct(U* element, Args&&... args) {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }
};

// Bytes that resize() leaves uninitialized: whoever grows them writes every byte.
using ByteBuffer = std::vector<std::byte, UninitializedAllocator<std::byte>>;

// A dense array with its element type; rank 0 is a scalar with one element. Element i is bytes[i] only in the
// row-major layout.
struct Tensor {
    DataType dtype = DataType::Float32;
    Layout layout = Layout::RowMajor;
    std::vector<std::size_t> shape;
    ByteBuffer bytes;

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

    // A tensor of the given type and shape, every byte zero.
    static Tensor make(DataType type, std::vector<std::size_t> shape);
};

}  // namespace ctranslate2::engine

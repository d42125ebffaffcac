#pragma once

#include <cstddef>
#include <span>

namespace halvora::vocalith {

// One rotation of the cyclic Jacobi method: zeroes a[p][q] (p < q, a[p][q] not zero) of the symmetric m x m
// row-major matrix a, and turns the columns p and q of the m x m row-major matrix v alike where v is not empty,
// so that v gathers the eigenvectors as columns.
void jacobi_rotate(std::span<double> a, std::size_t m, std::size_t p, std::size_t q, std::span<double> v = {});

}  // namespace halvora::vocalith

/*
 * Learns how embeddings differ within pairs of nearby windows and turns that into an invertible
 * linear map. Calls to add accumulate outer products and a pair count, and whitening reads both
 * without changing them, so it can be asked again as more pairs arrive. It averages the sum,
 * splits it into principal directions with symmetric_eigen, rescales each direction and builds the
 * forward and inverse matrices together. Both matrices are applied through the same
 * multiplication.
 */
#include "within_speaker_whitening.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "jacobi_rotation.h"
#include "two_voice_split.h"

namespace halvora::vocalith {
namespace {

constexpr std::size_t n = embedding_size;
// Every direction's variance is raised by this share of the mean variance, so that directions in
// which the windows hardly vary (or not at all: unused embedding values) are not blown up.
constexpr double variance_floor_share = 0.05;
// Jacobi sweeps stop once the squared off-diagonal values sum to less than this share of all of them.
constexpr double jacobi_tolerance = 1e-20;
// Bounds the work: if the tolerance is not met by then, the diagonal reached so far is returned.
constexpr int most_jacobi_sweeps = 50;

}  // namespace

Embedding EmbeddingMap::times(const Matrix& m, const Embedding& e) {
    Embedding out{};
    for (std::size_t r = 0; r < n; ++r) {
        double sum = 0.0;
        for (std::size_t c = 0; c < n; ++c) {
            sum += m[r][c] * static_cast<double>(e[c]);
        }
        out[r] = static_cast<float>(sum);
    }
    return out;
}

// Overwriting in place works because times builds its result in a separate array before the
// assignment.
void EmbeddingMap::for_each(SlotWindows& slots, const Matrix& m) {
    for (auto& slot : slots) {
        for (auto& e : slot) {
            e = times(m, e);
        }
    }
}

void WithinSpeakerSpread::add(std::span<const Embedding> items, std::span<const std::size_t> window_index) {
    for (const auto& [first, second] : close_pairs(window_index, same_speaker_gap)) {
        std::array<double, n> d{};
        for (std::size_t k = 0; k < n; ++k) {
            d[k] = static_cast<double>(items[first][k]) - static_cast<double>(items[second][k]);
        }
        // Swapping the two windows negates d but leaves d[r] * d[c] unchanged, so the order within
        // a pair does not matter.
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t c = 0; c < n; ++c) {
                sum_[r][c] += d[r] * d[c];
            }
        }
        pairs_ += 1.0;
    }
}

std::optional<EmbeddingMap> WithinSpeakerSpread::whitening(double strength) const {
    if (pairs_ == 0.0) {
        return std::nullopt;
    }
    auto covariance = sum_;
    for (auto& row : covariance) {
        for (double& value : row) {
            value /= pairs_;
        }
    }
    const auto eigen = symmetric_eigen(covariance);
    double total = 0.0;
    for (const double v : eigen.values) {
        // Rounding can push a zero eigenvalue slightly negative, and a negative base would make
        // the power below NaN.
        total += std::max(0.0, v);
    }
    if (total <= 0.0) {
        return std::nullopt;
    }
    // With a mean variance of 2 the floor is 0.1, so at strength 1 a direction with no variance is
    // scaled by about 3.16 instead of infinity.
    const double floor = variance_floor_share * total / static_cast<double>(n);
    std::array<double, n> scale{};
    double mapped = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double variance = std::max(0.0, eigen.values[k]);
        scale[k] = std::pow(variance + floor, -strength / 2.0);
        // The variance left along this direction after scaling; the sum is positive because total
        // is.
        mapped += scale[k] * scale[k] * variance;
    }
    // Keeps the pairs' mean squared distance, so that the distances keep their range.
    const double keep = std::sqrt(total / mapped);
    EmbeddingMap map;
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            double forward = 0.0;
            double inverse = 0.0;
            // Scaling along the eigenvectors and turning back keeps the original axes. The inverse
            // needs only reciprocal scales, as the eigenvectors are orthonormal.
            for (std::size_t k = 0; k < n; ++k) {
                const double outer = eigen.vectors[r][k] * eigen.vectors[c][k];
                forward += outer * scale[k];
                inverse += outer / scale[k];
            }
            map.forward[r][c] = keep * forward;
            map.inverse[r][c] = inverse / keep;
        }
    }
    return map;
}

SymmetricEigen symmetric_eigen(EmbeddingMap::Matrix matrix) {
    std::vector<double> a(n * n);
    std::vector<double> v(n * n, 0.0);
    double whole = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
        v[r * n + r] = 1.0;
        for (std::size_t c = 0; c < n; ++c) {
            a[r * n + c] = matrix[r][c];
            // Rotations preserve this sum of squares, so it is taken once. For a zero matrix the
            // test below holds at once.
            whole += matrix[r][c] * matrix[r][c];
        }
    }
    for (int sweep = 0; sweep < most_jacobi_sweeps; ++sweep) {
        double off = 0.0;
        for (std::size_t p = 0; p < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                // Only the upper triangle is read, so each value counts twice: a 3 adds 18.
                off += 2.0 * a[p * n + q] * a[p * n + q];
            }
        }
        if (off <= jacobi_tolerance * whole) {
            break;
        }
        for (std::size_t p = 0; p < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                if (a[p * n + q] != 0.0) {
                    jacobi_rotate(a, n, p, q, v);
                }
            }
        }
    }
    SymmetricEigen result;
    for (std::size_t r = 0; r < n; ++r) {
        // Values are not sorted; values[k] belongs to column k of vectors.
        result.values[r] = a[r * n + r];
        for (std::size_t c = 0; c < n; ++c) {
            result.vectors[r][c] = v[r * n + c];
        }
    }
    return result;
}

}  // namespace halvora::vocalith

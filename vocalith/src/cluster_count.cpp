/*
 * Estimates how many clusters a set of embeddings falls into from the eigenvalues of their
 * affinity matrix. The windows are thinned to a bounded number, their pairwise distances become a
 * normalised affinity, and subspace iteration narrows that matrix to its few leading directions.
 * Jacobi rotations then give the eigenvalues of the small projected matrix, and the position of
 * the widest gap between neighbouring sorted eigenvalues is the count. Well-separated groups each
 * contribute an eigenvalue near the top, so the drop comes after the last group.
 */
#include "cluster_count.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "jacobi_rotation.h"

namespace halvora::vocalith {
namespace {

// The neighbour whose distance sets a window's own scale.
constexpr std::size_t scale_neighbour = 7;
// Rounds of subspace iteration; the leading eigenvalues of a block settle well within them.
constexpr int subspace_rounds = 60;
// Rotations of the small symmetric eigenproblem.
constexpr int jacobi_sweeps = 30;
// Floor for scales, degrees and column norms, below which a division is avoided; squared, it is
// the tolerance of the Jacobi sweeps.
constexpr double negligible = 1e-12;

using Matrix = std::vector<double>;  // row-major, square or n x m

// Needs at least one item, since n - 1 would wrap around for none; the caller returns early below
// three. The result is symmetric with a zero diagonal.
Matrix normalised_affinity(std::span<const Embedding> items) {
    const std::size_t n = items.size();
    Matrix distance(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            distance[i * n + j] = distance[j * n + i] = embedding_distance(items[i], items[j]);
        }
    }
    std::vector<double> scale(n);
    // The row includes the window's zero distance to itself, so index 7 is the seventh other
    // window; with 5 windows it falls back to index 4, the farthest.
    const std::size_t neighbour = std::min(scale_neighbour, n - 1);
    std::vector<double> row;
    for (std::size_t i = 0; i < n; ++i) {
        row.assign(distance.begin() + static_cast<std::ptrdiff_t>(i * n),
                   distance.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
        // Partial sorting reorders the row, which is why it works on a copy of the distances.
        std::nth_element(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(neighbour), row.end());
        // Windows with enough exact duplicates would get scale 0 and make the exponent 0 / 0.
        scale[i] = std::max(row[neighbour], negligible);
    }
    Matrix affinity(n * n, 0.0);
    std::vector<double> degree(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (i != j) {
                const double d = distance[i * n + j];
                // A distance of 0.2 between scales 0.1 and 0.4 gives exp(-0.04 / 0.04), about
                // 0.37.
                affinity[i * n + j] = std::exp(-d * d / (scale[i] * scale[j]));
                degree[i] += affinity[i * n + j];
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double norm = std::sqrt(degree[i] * degree[j]);
            // A window with practically no affinity to the others gets a zero row instead of a
            // division by zero.
            affinity[i * n + j] = norm > negligible ? affinity[i * n + j] / norm : 0.0;
        }
    }
    return affinity;
}

// Orthonormalises the m columns of the n x m matrix q (modified Gram-Schmidt).
void orthonormalise(Matrix& q, std::size_t n, std::size_t m) {
    for (std::size_t c = 0; c < m; ++c) {
        for (std::size_t p = 0; p < c; ++p) {
            double dot = 0.0;
            for (std::size_t r = 0; r < n; ++r) {
                dot += q[r * m + c] * q[r * m + p];
            }
            for (std::size_t r = 0; r < n; ++r) {
                q[r * m + c] -= dot * q[r * m + p];
            }
        }
        double norm = 0.0;
        for (std::size_t r = 0; r < n; ++r) {
            norm += q[r * m + c] * q[r * m + c];
        }
        norm = std::sqrt(norm);
        for (std::size_t r = 0; r < n; ++r) {
            // A column that depends on the earlier ones becomes zero and stays zero in later
            // rounds.
            q[r * m + c] = norm > negligible ? q[r * m + c] / norm : 0.0;
        }
    }
}

// (a + I) q for the n x n matrix a and the n x m matrix q; the shift keeps every eigenvalue of
// the normalised affinity (within -1 to 1) non-negative, so the iteration finds the largest.
Matrix shifted_product(const Matrix& a, const Matrix& q, std::size_t n, std::size_t m) {
    // Starting from a copy of q supplies the identity part of the product.
    Matrix out(q);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t k = 0; k < n; ++k) {
            const double v = a[r * n + k];
            if (v != 0.0) {
                for (std::size_t c = 0; c < m; ++c) {
                    out[r * m + c] += v * q[k * m + c];
                }
            }
        }
    }
    return out;
}

// The eigenvalues of the small symmetric m x m matrix t, by cyclic Jacobi rotations.
std::vector<double> symmetric_eigenvalues(Matrix t, std::size_t m) {
    for (int sweep = 0; sweep < jacobi_sweeps; ++sweep) {
        double off = 0.0;
        for (std::size_t p = 0; p < m; ++p) {
            for (std::size_t q = p + 1; q < m; ++q) {
                off += t[p * m + q] * t[p * m + q];
            }
        }
        // off sums squares, so the tolerance is squared too.
        if (off < negligible * negligible) {
            break;
        }
        for (std::size_t p = 0; p < m; ++p) {
            for (std::size_t q = p + 1; q < m; ++q) {
                const double apq = t[p * m + q];
                if (std::abs(apq) < negligible * negligible) {
                    continue;
                }
                jacobi_rotate(t, m, p, q);
            }
        }
    }
    // The diagonal is in no particular order; the caller sorts it.
    std::vector<double> values(m);
    for (std::size_t i = 0; i < m; ++i) {
        values[i] = t[i * m + i];
    }
    return values;
}

}  // namespace

// Returns 1 to max_clusters, and 1 outright when there is no choice or fewer than three windows
// remain after thinning.
std::size_t eigengap_cluster_count(std::span<const Embedding> all_items, std::size_t max_clusters) {
    std::vector<Embedding> items;
    // Rounded up, so one window over the limit already gives stride 2 and keeps every second one.
    const std::size_t stride = (all_items.size() + cluster_count_max_windows - 1) / cluster_count_max_windows;
    for (std::size_t i = 0; i < all_items.size(); i += std::max<std::size_t>(stride, 1)) {
        items.push_back(all_items[i]);
    }
    const std::size_t n = items.size();
    if (max_clusters <= 1 || n < 3) {
        return 1;
    }
    // One eigenvalue beyond max_clusters is needed to measure the gap after the last allowed
    // count: for 8 clusters and 100 windows, m is 9.
    const std::size_t m = std::min(max_clusters + 1, n);
    const Matrix affinity = normalised_affinity(items);
    Matrix q(n * m);
    // A fixed seed makes the count repeatable for the same input; the top 24 bits are mapped to
    // -0.5 up to, but not including, 0.5.
    std::uint32_t state = 12345U;
    for (double& v : q) {
        state = state * 1664525U + 1013904223U;
        v = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    }
    orthonormalise(q, n, m);
    for (int round = 0; round < subspace_rounds; ++round) {
        q = shifted_product(affinity, q, n, m);
        orthonormalise(q, n, m);
    }
    // These eigenvalues include the shift of 1, which cancels out in the gaps.
    const Matrix aq = shifted_product(affinity, q, n, m);
    Matrix projected(m * m, 0.0);
    for (std::size_t a = 0; a < m; ++a) {
        for (std::size_t b = 0; b < m; ++b) {
            for (std::size_t r = 0; r < n; ++r) {
                projected[a * m + b] += q[r * m + a] * aq[r * m + b];
            }
        }
    }
    auto values = symmetric_eigenvalues(std::move(projected), m);
    std::sort(values.begin(), values.end(), std::greater<>());
    std::size_t count = 1;
    double widest = -1.0;
    for (std::size_t k = 1; k < m && k <= max_clusters; ++k) {
        const double gap = values[k - 1] - values[k];
        // Strictly greater, so a tie keeps the smaller count. Values 2.0, 1.95, 1.2, 1.1 have gaps
        // 0.05, 0.75, 0.1 and give 2.
        if (gap > widest) {
            widest = gap;
            count = k;
        }
    }
    return count;
}

}  // namespace halvora::vocalith

#include "speaker_split.h"

#include <array>
#include <cmath>
#include <vector>

namespace halvora::vocalith {
namespace {

constexpr std::size_t n = embedding_size;
constexpr double correlation_shrinkage = 0.5;
constexpr int power_iterations = 200;

using Matrix = std::vector<double>;  // n x n, row-major

// Lower-triangular L with L L^T = a; false when a is not positive definite.
bool cholesky(Matrix& a) {
    for (std::size_t j = 0; j < n; ++j) {
        double pivot = a[j * n + j];
        for (std::size_t k = 0; k < j; ++k) {
            pivot -= a[j * n + k] * a[j * n + k];
        }
        if (!(pivot > 0.0)) {
            return false;
        }
        pivot = std::sqrt(pivot);
        a[j * n + j] = pivot;
        for (std::size_t i = j + 1; i < n; ++i) {
            double value = a[i * n + j];
            for (std::size_t k = 0; k < j; ++k) {
                value -= a[i * n + k] * a[j * n + k];
            }
            a[i * n + j] = value / pivot;
        }
        for (std::size_t i = 0; i < j; ++i) {
            a[i * n + j] = 0.0;
        }
    }
    return true;
}

// Solves L y = x (forward) or L^T y = x (backward) in place.
void solve_lower(const Matrix& l, std::array<double, n>& x) {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            x[i] -= l[i * n + k] * x[k];
        }
        x[i] /= l[i * n + i];
    }
}

void solve_upper(const Matrix& l, std::array<double, n>& x) {
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t k = i + 1; k < n; ++k) {
            x[i] -= l[k * n + i] * x[k];
        }
        x[i] /= l[i * n + i];
    }
}

}  // namespace

std::optional<SpreadDirection> widest_spread(std::span<const Embedding> windows,
                                             std::span<const std::pair<std::size_t, std::size_t>> close_pairs) {
    if (windows.size() < 2 || close_pairs.empty()) {
        return std::nullopt;
    }
    std::array<double, n> mean{};
    for (const auto& w : windows) {
        for (std::size_t d = 0; d < n; ++d) {
            mean[d] += static_cast<double>(w[d]) / static_cast<double>(windows.size());
        }
    }
    Matrix total(n * n, 0.0);
    for (const auto& w : windows) {
        for (std::size_t r = 0; r < n; ++r) {
            const double a = static_cast<double>(w[r]) - mean[r];
            for (std::size_t c = 0; c < n; ++c) {
                total[r * n + c] += a * (static_cast<double>(w[c]) - mean[c]) / static_cast<double>(windows.size());
            }
        }
    }
    Matrix within(n * n, 0.0);
    for (const auto& [first, second] : close_pairs) {
        for (std::size_t r = 0; r < n; ++r) {
            const double a = static_cast<double>(windows[second][r]) - static_cast<double>(windows[first][r]);
            for (std::size_t c = 0; c <= r; ++c) {
                const double b = static_cast<double>(windows[second][c]) - static_cast<double>(windows[first][c]);
                within[r * n + c] += a * b / (2.0 * static_cast<double>(close_pairs.size()));
            }
        }
    }
    // A dimension that does not change within a speaker (a steady pitch) still gets a little
    // variance, so that the factorisation exists.
    double mean_variance = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
        mean_variance += within[r * n + r] / n;
        for (std::size_t c = 0; c < r; ++c) {
            within[r * n + c] *= 1.0 - correlation_shrinkage;
        }
    }
    for (std::size_t r = 0; r < n; ++r) {
        within[r * n + r] += 1e-6 * mean_variance + 1e-12;
    }
    if (!cholesky(within)) {
        return std::nullopt;
    }
    // Power iteration on L^-1 T L^-T, which has the generalised eigenvalues.
    std::array<double, n> u{};
    u.fill(1.0);
    double ratio = 0.0;
    for (int iteration = 0; iteration < power_iterations; ++iteration) {
        std::array<double, n> x = u;
        solve_upper(within, x);
        std::array<double, n> y{};
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t c = 0; c < n; ++c) {
                y[r] += total[r * n + c] * x[c];
            }
        }
        solve_lower(within, y);
        double norm = 0.0;
        for (const double v : y) {
            norm += v * v;
        }
        norm = std::sqrt(norm);
        if (!(norm > 0.0)) {
            return std::nullopt;
        }
        ratio = norm;
        for (std::size_t d = 0; d < n; ++d) {
            u[d] = y[d] / norm;
        }
    }
    solve_upper(within, u);
    SpreadDirection out;
    out.ratio = ratio;
    for (std::size_t d = 0; d < n; ++d) {
        out.direction[d] = static_cast<float>(u[d]);
    }
    return out;
}

}  // namespace halvora::vocalith

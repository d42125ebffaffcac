/*
 * Finds the direction in which a set of windows varies most relative to the variation expected
 * within one speaker. widest_spread builds both covariances, the total one from all windows and
 * the within-speaker one from differences of close pairs, and passes them to
 * top_generalised_eigen. That factors the second matrix and runs a power iteration with triangular
 * solves instead of forming an inverse. Matrices are flat row-major arrays, and the within-speaker
 * one and its factor are read only in the lower triangle.
 */
#include "speaker_split.h"

#include <algorithm>
#include <cmath>

namespace halvora::vocalith {
namespace {

constexpr std::size_t n = embedding_size;
constexpr double correlation_shrinkage = 0.5;
// The variance every dimension gets on top, relative to the mean variance within a speaker, and
// in absolute terms for windows that do not vary at all.
constexpr double relative_variance_floor = 1e-6;
// Without it, windows that are all equal would give a zero matrix, which has no Cholesky factor.
constexpr double absolute_variance_floor = 1e-12;
constexpr int most_power_iterations = 200;
// The iteration stops when no component of the unit iterate moves by more than this.
constexpr double settled_step = 1e-12;

// Lower-triangular L with L L^T = a; false when a is not positive definite.
bool cholesky(SquareMatrix& a) {
    for (std::size_t j = 0; j < n; ++j) {
        double pivot = a[j * n + j];
        for (std::size_t k = 0; k < j; ++k) {
            pivot -= a[j * n + k] * a[j * n + k];
        }
        // Written as a negation so that a NaN pivot is refused as well.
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
void solve_lower(const SquareMatrix& l, Direction& x) {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            x[i] -= l[i * n + k] * x[k];
        }
        x[i] /= l[i * n + i];
    }
}

// Reads L by columns as the rows of its transpose, and runs from the last component down because
// each one depends on those after it.
void solve_upper(const SquareMatrix& l, Direction& x) {
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t k = i + 1; k < n; ++k) {
            x[i] -= l[k * n + i] * x[k];
        }
        x[i] /= l[i * n + i];
    }
}

}  // namespace

SquareMatrix spread_covariance(std::span<const Embedding> windows) {
    Direction mean{};
    for (const auto& w : windows) {
        for (std::size_t d = 0; d < n; ++d) {
            mean[d] += static_cast<double>(w[d]) / static_cast<double>(windows.size());
        }
    }
    SquareMatrix total(n * n, 0.0);
    for (const auto& w : windows) {
        for (std::size_t r = 0; r < n; ++r) {
            const double a = static_cast<double>(w[r]) - mean[r];
            for (std::size_t c = 0; c < n; ++c) {
                total[r * n + c] += a * (static_cast<double>(w[c]) - mean[c]) / static_cast<double>(windows.size());
            }
        }
    }
    return total;
}

SquareMatrix within_speaker_covariance(std::span<const Embedding> windows,
                                       std::span<const std::pair<std::size_t, std::size_t>> close_pairs) {
    SquareMatrix within(n * n, 0.0);
    for (const auto& [first, second] : close_pairs) {
        for (std::size_t r = 0; r < n; ++r) {
            const double a = static_cast<double>(windows[second][r]) - static_cast<double>(windows[first][r]);
            for (std::size_t c = 0; c <= r; ++c) {
                const double b = static_cast<double>(windows[second][c]) - static_cast<double>(windows[first][c]);
                // The difference of two independent draws has twice their variance, hence the 2: a
                // single pair with values 1 and 3 contributes 4 / 2 = 2.
                within[r * n + c] += a * b / (2.0 * static_cast<double>(close_pairs.size()));
            }
        }
    }
    double mean_variance = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
        mean_variance += within[r * n + r] / n;
        for (std::size_t c = 0; c < r; ++c) {
            // Shrinks the off-diagonal entries only; the variances keep their size.
            within[r * n + c] *= 1.0 - correlation_shrinkage;
        }
    }
    // A separate loop, because the floor needs the mean over the complete diagonal.
    for (std::size_t r = 0; r < n; ++r) {
        within[r * n + r] += relative_variance_floor * mean_variance + absolute_variance_floor;
    }
    return within;
}

// b is taken by value because its factor overwrites it. Each round applies L^-T, then a, then L^-1
// to the iterate, right to left as in the product.
std::optional<GeneralisedEigen> top_generalised_eigen(const SquareMatrix& a, SquareMatrix b) {
    if (!cholesky(b)) {
        return std::nullopt;
    }
    Direction u{};
    u.fill(1.0);
    double value = 0.0;
    for (int iteration = 0; iteration < most_power_iterations; ++iteration) {
        Direction x = u;
        solve_upper(b, x);
        Direction y{};
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t c = 0; c < n; ++c) {
                y[r] += a[r * n + c] * x[c];
            }
        }
        solve_lower(b, y);
        double norm = 0.0;
        for (const double v : y) {
            norm += v * v;
        }
        norm = std::sqrt(norm);
        // A zero norm leaves no direction to normalise, as when all windows are equal and a is
        // zero; the negation also catches NaN.
        if (!(norm > 0.0)) {
            return std::nullopt;
        }
        // For a unit iterate this length approaches the largest eigenvalue. The starting vector of
        // ones is not of unit length, so the first round's value is no estimate yet.
        value = norm;
        double step = 0.0;
        for (std::size_t d = 0; d < n; ++d) {
            const double next = y[d] / norm;
            // Comparing components directly works because a covariance has no negative
            // eigenvalues, so the iterate does not flip sign from round to round.
            step = std::max(step, std::abs(next - u[d]));
            u[d] = next;
        }
        if (step <= settled_step) {
            break;
        }
    }
    // Turns the unit iterate u into x = L^-T u, which makes x^T b x equal u^T u = 1.
    solve_upper(b, u);
    return GeneralisedEigen{value, u};
}

std::optional<SpreadDirection> widest_spread(std::span<const Embedding> windows,
                                             std::span<const std::pair<std::size_t, std::size_t>> close_pairs) {
    // Without pairs the within-speaker matrix would hold nothing but the absolute floor, and the
    // ratio would say nothing about speakers.
    if (windows.size() < 2 || close_pairs.empty()) {
        return std::nullopt;
    }
    const auto top = top_generalised_eigen(spread_covariance(windows), within_speaker_covariance(windows, close_pairs));
    if (!top) {
        return std::nullopt;
    }
    SpreadDirection out;
    out.ratio = top->value;
    for (std::size_t d = 0; d < n; ++d) {
        out.direction[d] = static_cast<float>(top->vector[d]);
    }
    return out;
}

}  // namespace halvora::vocalith

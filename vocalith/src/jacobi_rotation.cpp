/*
 * Applies one plane rotation to both sides of a, columns first and then rows, while v gets the
 * column turn alone.
 */
#include "jacobi_rotation.h"

#include <cmath>

namespace halvora::vocalith {

void jacobi_rotate(std::span<double> a, std::size_t m, std::size_t p, std::size_t q, std::span<double> v) {
    const double theta = (a[q * m + q] - a[p * m + p]) / (2.0 * a[p * m + q]);
    // This is the smaller of the two possible tangents, so the turn is at most 45 degrees. For the
    // matrix with rows 2 1 and 1 2, theta is 0 and tangent 1, which leaves 1 and 3 on the
    // diagonal.
    const double tangent = (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
    const double c = 1.0 / std::sqrt(tangent * tangent + 1.0);
    const double s = tangent * c;
    const auto turn_columns = [&](std::span<double> matrix) {
        for (std::size_t k = 0; k < m; ++k) {
            const double kp = matrix[k * m + p];
            const double kq = matrix[k * m + q];
            matrix[k * m + p] = c * kp - s * kq;
            matrix[k * m + q] = s * kp + c * kq;
        }
    };
    turn_columns(a);
    for (std::size_t k = 0; k < m; ++k) {
        const double pk = a[p * m + k];
        const double qk = a[q * m + k];
        a[p * m + k] = c * pk - s * qk;
        a[q * m + k] = s * pk + c * qk;
    }
    if (!v.empty()) {
        turn_columns(v);
    }
}

}  // namespace halvora::vocalith

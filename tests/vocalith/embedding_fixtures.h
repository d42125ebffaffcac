#pragma once

#include <cstdint>
#include <vector>

#include "embedding.h"

namespace halvora::vocalith::testing {

// An embedding with every value x: two of them lie |x - y| apart.
inline Embedding flat(double x) {
    Embedding e{};
    e.fill(static_cast<float>(x));
    return e;
}

inline std::vector<Embedding> flat_all(const std::vector<double>& values) {
    std::vector<Embedding> out;
    for (const double x : values) {
        out.push_back(flat(x));
    }
    return out;
}

// A small deterministic jitter from -amplitude to amplitude.
class Jitter {
public:
    explicit Jitter(std::uint32_t seed) : state_(seed) {}
    double next(double amplitude) {
        state_ = state_ * 1664525U + 1013904223U;
        return (static_cast<double>(state_ >> 8) / 16777216.0 - 0.5) * 2.0 * amplitude;
    }

private:
    std::uint32_t state_;
};

}  // namespace halvora::vocalith::testing

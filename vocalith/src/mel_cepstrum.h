#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "frame_layout.h"

namespace halvora::vocalith {

// Mel-frequency cepstral coefficients of 25 ms windows every 10 ms: a Hamming window over the
// latest 400 samples, a 512-point FFT, 40 triangular mel bands from 0 to 8 000 Hz, the logarithm of
// their energies and a DCT-II. Coefficient 0 (the level) comes first.
class MelCepstrum {
public:
    static constexpr std::size_t coefficients = 20;
    static constexpr std::size_t window_samples = 400;
    static constexpr std::size_t fft_size = 512;
    static constexpr std::size_t mel_bands = 40;
    using Frame = std::array<float, coefficients>;

    MelCepstrum();

    // The coefficients of the window that ends with these samples (the samples before them are
    // remembered from earlier calls; zeros at the start of the stream).
    Frame next_frame(std::span<const float, samples_per_frame> samples);

private:
    void transform();

    std::array<float, window_samples> history_{};
    std::vector<double> window_;
    std::vector<std::complex<double>> twiddles_;
    std::vector<std::size_t> bit_reversed_;
    std::vector<std::complex<double>> spectrum_;
    // mel_bands rows of (first bin, weights...) for the triangular filters.
    std::vector<std::size_t> band_first_bin_;
    std::vector<std::vector<double>> band_weights_;
    std::vector<double> dct_;  // coefficients x mel_bands
};

}  // namespace halvora::vocalith

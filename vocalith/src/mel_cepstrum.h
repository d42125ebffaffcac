#pragma once

#include <array>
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

    // The mean-square level in dB full scale of the latest window between 200 and 4 000 Hz, where
    // speech has most of its energy and low-frequency noise little of its own.
    double speech_band_level_db() const { return band_level_db_; }

private:
    // The power spectrum (bins 0 to fft_size / 2) of the windowed samples in real_, from a complex
    // FFT of half the size over the even and odd samples packed as real and imaginary parts.
    void power_spectrum();

    static constexpr std::size_t half_size = fft_size / 2;
    std::array<float, window_samples> history_{};
    std::vector<double> window_;
    std::vector<double> twiddle_re_;  // e^(-2 pi i k / fft_size), k = 0 .. half_size
    std::vector<double> twiddle_im_;
    std::vector<std::size_t> bit_reversed_;  // of half_size
    std::vector<double> real_;               // fft_size windowed samples
    std::vector<double> re_;                 // half_size
    std::vector<double> im_;
    std::vector<double> power_;  // half_size + 1 bins
    // mel_bands rows of (first bin, weights...) for the triangular filters.
    std::vector<std::size_t> band_first_bin_;
    std::vector<std::vector<double>> band_weights_;
    std::vector<double> dct_;  // coefficients x mel_bands
    std::size_t band_first_ = 0;
    std::size_t band_end_ = 0;
    double band_scale_ = 1.0;
    double band_level_db_ = 0.0;
};

}  // namespace halvora::vocalith

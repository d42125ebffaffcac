#include "mel_cepstrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvora::vocalith {
namespace {

constexpr double floor_energy = 1e-10;

double hz_to_mel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double mel_to_hz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

}  // namespace

MelCepstrum::MelCepstrum()
    : window_(window_samples),
      twiddles_(fft_size / 2),
      bit_reversed_(fft_size),
      spectrum_(fft_size),
      band_first_bin_(mel_bands),
      band_weights_(mel_bands),
      dct_(coefficients * mel_bands) {
    using std::numbers::pi;
    for (std::size_t i = 0; i < window_samples; ++i) {
        window_[i] = 0.54 - 0.46 * std::cos(2.0 * pi * static_cast<double>(i) / (window_samples - 1));
    }
    for (std::size_t k = 0; k < fft_size / 2; ++k) {
        twiddles_[k] = std::polar(1.0, -2.0 * pi * static_cast<double>(k) / fft_size);
    }
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < fft_size) {
        ++bits;
    }
    for (std::size_t i = 0; i < fft_size; ++i) {
        std::size_t reversed = 0;
        for (std::size_t b = 0; b < bits; ++b) {
            reversed |= ((i >> b) & 1U) << (bits - 1 - b);
        }
        bit_reversed_[i] = reversed;
    }
    // Triangular filters with edges equally spaced on the mel scale.
    const double top = hz_to_mel(static_cast<double>(sample_rate) / 2.0);
    const double bin_hz = static_cast<double>(sample_rate) / fft_size;
    for (std::size_t band = 0; band < mel_bands; ++band) {
        const double low = mel_to_hz(top * static_cast<double>(band) / (mel_bands + 1));
        const double centre = mel_to_hz(top * static_cast<double>(band + 1) / (mel_bands + 1));
        const double high = mel_to_hz(top * static_cast<double>(band + 2) / (mel_bands + 1));
        const auto first = static_cast<std::size_t>(std::ceil(low / bin_hz));
        band_first_bin_[band] = first;
        for (std::size_t bin = first; static_cast<double>(bin) * bin_hz < high && bin <= fft_size / 2; ++bin) {
            const double hz = static_cast<double>(bin) * bin_hz;
            band_weights_[band].push_back(hz <= centre ? (hz - low) / (centre - low) : (high - hz) / (high - centre));
        }
    }
    for (std::size_t c = 0; c < coefficients; ++c) {
        for (std::size_t band = 0; band < mel_bands; ++band) {
            dct_[c * mel_bands + band] =
                std::cos(pi * static_cast<double>(c) * (static_cast<double>(band) + 0.5) / mel_bands) *
                std::sqrt((c == 0 ? 1.0 : 2.0) / mel_bands);
        }
    }
}

MelCepstrum::Frame MelCepstrum::next_frame(std::span<const float, samples_per_frame> samples) {
    std::copy(history_.begin() + samples_per_frame, history_.end(), history_.begin());
    std::copy(samples.begin(), samples.end(), history_.end() - samples_per_frame);

    double mean = 0.0;
    for (const float sample : history_) {
        mean += static_cast<double>(sample);
    }
    mean /= window_samples;
    std::fill(spectrum_.begin(), spectrum_.end(), std::complex<double>{});
    for (std::size_t i = 0; i < window_samples; ++i) {
        spectrum_[bit_reversed_[i]] = (static_cast<double>(history_[i]) - mean) * window_[i];
    }
    transform();

    std::array<double, mel_bands> log_energy{};
    for (std::size_t band = 0; band < mel_bands; ++band) {
        double energy = 0.0;
        const auto& weights = band_weights_[band];
        for (std::size_t k = 0; k < weights.size(); ++k) {
            energy += weights[k] * std::norm(spectrum_[band_first_bin_[band] + k]);
        }
        log_energy[band] = std::log(std::isfinite(energy) ? energy + floor_energy : 1e30);
    }
    Frame out{};
    for (std::size_t c = 0; c < coefficients; ++c) {
        double sum = 0.0;
        for (std::size_t band = 0; band < mel_bands; ++band) {
            sum += dct_[c * mel_bands + band] * log_energy[band];
        }
        out[c] = static_cast<float>(sum);
    }
    return out;
}

// In-place iterative radix-2 FFT over spectrum_, whose input is already in bit-reversed order.
void MelCepstrum::transform() {
    for (std::size_t half = 1; half < fft_size; half *= 2) {
        const std::size_t stride = fft_size / (2 * half);
        for (std::size_t start = 0; start < fft_size; start += 2 * half) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> odd = twiddles_[k * stride] * spectrum_[start + k + half];
                spectrum_[start + k + half] = spectrum_[start + k] - odd;
                spectrum_[start + k] += odd;
            }
        }
    }
}

}  // namespace halvora::vocalith

/*
 * Turns each frame of samples into cepstral coefficients and a speech-band level. The constructor
 * builds the tables once; next_frame() then slides the history, windows it into real_ and calls
 * power_spectrum(), which leaves in power_ the bins that both the level and the mel energies are
 * summed from. The history and work buffers belong to the object, so each stream needs its own and
 * must feed its frames in order.
 */
#include "mel_cepstrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvora::vocalith {
namespace {

// Keeps the logarithm of an empty band finite, at about -23.
constexpr double floor_energy = 1e-10;
// The band energy taken for samples so large that their power is not finite.
constexpr double overflow_energy = 1e30;
constexpr double speech_band_low_hz = 200.0;
constexpr double speech_band_high_hz = 4000.0;
// Keeps the level of digital silence finite: -120 dB full scale.
constexpr double silence_power = 1e-12;

double hz_to_mel(double hz) {
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}
double mel_to_hz(double mel) {
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

}  // namespace

MelCepstrum::MelCepstrum()
    : window_(window_samples),
      twiddle_re_(half_size + 1),
      twiddle_im_(half_size + 1),
      bit_reversed_(half_size),
      real_(fft_size, 0.0),
      re_(half_size),
      im_(half_size),
      power_(half_size + 1),
      band_first_bin_(mel_bands),
      band_weights_(mel_bands),
      dct_(coefficients * mel_bands) {
    using std::numbers::pi;
    for (std::size_t i = 0; i < window_samples; ++i) {
        window_[i] = 0.54 - 0.46 * std::cos(2.0 * pi * static_cast<double>(i) / (window_samples - 1));
    }
    // Runs to half_size inclusive because the final split in power_spectrum() also reads the
    // factor of the highest bin.
    for (std::size_t k = 0; k <= half_size; ++k) {
        twiddle_re_[k] = std::cos(2.0 * pi * static_cast<double>(k) / fft_size);
        twiddle_im_[k] = -std::sin(2.0 * pi * static_cast<double>(k) / fft_size);
    }
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < half_size) {
        ++bits;
    }
    // Mirrors the 8 bits of each index: 1 becomes 128 and 3 becomes 192. Input stored in this
    // order lets the butterflies work in place and end in natural order.
    for (std::size_t i = 0; i < half_size; ++i) {
        std::size_t reversed = 0;
        for (std::size_t b = 0; b < bits; ++b) {
            reversed |= ((i >> b) & 1U) << (bits - 1 - b);
        }
        bit_reversed_[i] = reversed;
    }
    const double bin_width = static_cast<double>(sample_rate) / fft_size;
    // Bins are 31.25 Hz wide, so 200 to 4000 Hz takes bins 7 to 128; band_end_ is one past the
    // last.
    band_first_ = static_cast<std::size_t>(std::ceil(speech_band_low_hz / bin_width));
    band_end_ = static_cast<std::size_t>(std::floor(speech_band_high_hz / bin_width)) + 1;
    // Parseval: twice the power of the half spectrum over fft_size and the window's energy is the
    // mean square of the samples.
    double window_energy = 0.0;
    for (const double w : window_) {
        window_energy += w * w;
    }
    band_scale_ = 2.0 / (fft_size * window_energy);
    // Triangular filters with edges equally spaced on the mel scale.
    const double top = hz_to_mel(static_cast<double>(sample_rate) / 2.0);
    const double bin_hz = static_cast<double>(sample_rate) / fft_size;
    // Each triangle starts at the centre of the one below. Band 0 runs from 0 to about 91.6 Hz
    // with its centre near 44.4 Hz, so bins 0, 1 and 2 weigh 0, about 0.70 and about 0.62. The
    // limit on bin keeps rounding of the top edge from reaching past the end of power_.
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
    // Orthonormal scaling. Rows from 1 on sum to zero over the bands, so a gain that shifts all
    // log energies equally changes coefficient 0 alone.
    for (std::size_t c = 0; c < coefficients; ++c) {
        for (std::size_t band = 0; band < mel_bands; ++band) {
            dct_[c * mel_bands + band] =
                std::cos(pi * static_cast<double>(c) * (static_cast<double>(band) + 0.5) / mel_bands) *
                std::sqrt((c == 0 ? 1.0 : 2.0) / mel_bands);
        }
    }
}

MelCepstrum::Frame MelCepstrum::next_frame(std::span<const float, samples_per_frame> samples) {
    // Keeps the latest 240 samples and makes room for 160 new ones. A forward copy is valid for
    // this overlap because the destination lies before the source.
    std::copy(history_.begin() + samples_per_frame, history_.end(), history_.begin());
    std::copy(samples.begin(), samples.end(), history_.end() - samples_per_frame);

    // Without removing the mean, a constant offset in the samples would leak into the lowest bands
    // through the window.
    double mean = 0.0;
    for (const float sample : history_) {
        mean += static_cast<double>(sample);
    }
    mean /= window_samples;
    // Only the first 400 entries of real_ are written; the other 112 stay zero from construction
    // and pad the transform to 512.
    for (std::size_t i = 0; i < window_samples; ++i) {
        real_[i] = (static_cast<double>(history_[i]) - mean) * window_[i];
    }
    power_spectrum();
    double band_power = 0.0;
    for (std::size_t k = band_first_; k < band_end_; ++k) {
        band_power += power_[k];
    }
    band_power *= band_scale_;
    // Power that is not finite reads as 0 dB, full scale, so that infinities and NaN do not reach
    // the caller.
    band_level_db_ = std::isfinite(band_power) ? 10.0 * std::log10(band_power + silence_power) : 0.0;

    std::array<double, mel_bands> log_energy{};
    for (std::size_t band = 0; band < mel_bands; ++band) {
        double energy = 0.0;
        const auto& weights = band_weights_[band];
        for (std::size_t k = 0; k < weights.size(); ++k) {
            energy += weights[k] * power_[band_first_bin_[band] + k];
        }
        log_energy[band] = std::log(std::isfinite(energy) ? energy + floor_energy : overflow_energy);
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

// Needs real_ filled and overwrites re_ and im_. The result is not divided by the transform size;
// band_scale_ makes up for that in the level.
void MelCepstrum::power_spectrum() {
    for (std::size_t n = 0; n < half_size; ++n) {
        re_[bit_reversed_[n]] = real_[2 * n];
        im_[bit_reversed_[n]] = real_[2 * n + 1];
    }
    // Iterative radix-2 butterflies; the twiddles of the half-size transform are every second one.
    for (std::size_t half = 1; half < half_size; half *= 2) {
        // The step through the twiddle table shrinks as the butterflies grow: 256 for half = 1,
        // down to 2 for half = 128.
        const std::size_t stride = fft_size / (2 * half);
        for (std::size_t start = 0; start < half_size; start += 2 * half) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::size_t top = start + k;
                const std::size_t bottom = top + half;
                const double wr = twiddle_re_[k * stride];
                const double wi = twiddle_im_[k * stride];
                const double odd_re = wr * re_[bottom] - wi * im_[bottom];
                const double odd_im = wr * im_[bottom] + wi * re_[bottom];
                re_[bottom] = re_[top] - odd_re;
                im_[bottom] = im_[top] - odd_im;
                re_[top] += odd_re;
                im_[top] += odd_im;
            }
        }
    }
    // Split into the spectrum of the real sequence: X[k] = E[k] + w^k O[k].
    for (std::size_t k = 0; k <= half_size; ++k) {
        // The wrap makes bins 0 and 256 both read entry 0, where the split reduces to re + im for
        // bin 0 and re - im for bin 256.
        const std::size_t a = k % half_size;
        const std::size_t b = (half_size - k) % half_size;
        const double even_re = 0.5 * (re_[a] + re_[b]);
        const double even_im = 0.5 * (im_[a] - im_[b]);
        const double odd_re = 0.5 * (im_[a] + im_[b]);
        const double odd_im = -0.5 * (re_[a] - re_[b]);
        const double x_re = even_re + twiddle_re_[k] * odd_re - twiddle_im_[k] * odd_im;
        const double x_im = even_im + twiddle_re_[k] * odd_im + twiddle_im_[k] * odd_re;
        power_[k] = x_re * x_re + x_im * x_im;
    }
}

}  // namespace halvora::vocalith

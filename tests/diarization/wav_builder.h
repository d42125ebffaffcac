#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// Builds RIFF/WAVE files byte by byte for the tests, including malformed ones.
namespace halvora::diarization_test {

std::string u16le(std::uint16_t value);
std::string u32le(std::uint32_t value);

// The "fmt " fields; the defaults describe mono 16 000 Hz 32-bit IEEE float.
struct FormatFields {
    std::uint16_t format_tag = 3;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 16000;
    std::uint32_t byte_rate = 64000;
    std::uint16_t block_align = 4;
    std::uint16_t bits_per_sample = 32;
};

// A 16-byte "fmt " body, or 18 bytes with a zero extension size.
std::string format_body(const FormatFields& fields = {}, bool with_extension_size = false);

struct ExtensibleFields {
    std::uint16_t extension_size = 22;
    std::uint16_t valid_bits = 32;
    std::uint32_t channel_mask = 4;
    bool pcm_subformat = false;  // PCM instead of the IEEE-float sub-format GUID
};

// A 40-byte WAVE_FORMAT_EXTENSIBLE "fmt " body.
std::string extensible_format_body(const ExtensibleFields& extension = {}, const FormatFields& fields = {});

std::string sample_bytes(std::span<const float> samples);

// A chunk header and body, followed by the pad byte when the body's size is odd.
std::string chunk(std::string_view tag, std::string_view body);

// A chunk header that declares size, without any body.
std::string chunk_header(std::string_view tag, std::uint32_t size);

// "RIFF", the size of what follows (or riff_size when given), "WAVE", then the chunks.
std::string riff(std::string_view chunks);
std::string riff(std::string_view chunks, std::uint32_t riff_size);

// A complete accepted file holding the samples.
std::string float_wave(std::span<const float> samples);

void write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes a file of the accepted format with the given number of samples without storing them: the
// data is a hole of zeros in a sparse file, so even 4-hour files cost no time or disk space.
void write_silent_wave(const std::filesystem::path& path, std::uint64_t sample_count);

}  // namespace halvora::diarization_test

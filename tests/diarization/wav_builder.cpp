/*
 * Assembles RIFF/WAVE images in memory as byte strings. The little-endian integer helpers feed the
 * "fmt " bodies, chunk puts a tag and size before a body, and riff sets the file header before the
 * joined chunks. Field values and explicit sizes are taken as given, so a caller can declare a
 * size that disagrees with the bytes that follow. Only write_file and write_silent_wave touch the
 * disk.
 */
#include "wav_builder.h"

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace halvora::diarization_test {

std::string u16le(std::uint16_t value) {
    // The braces build a two-character string even when a byte is zero; 16000 (0x3E80) becomes 80
    // 3E.
    return {static_cast<char>(value & 0xFFU), static_cast<char>(value >> 8)};
}

std::string u32le(std::uint32_t value) {
    return u16le(static_cast<std::uint16_t>(value & 0xFFFFU)) + u16le(static_cast<std::uint16_t>(value >> 16));
}

std::string format_body(const FormatFields& fields, bool with_extension_size) {
    std::string body = u16le(fields.format_tag) + u16le(fields.channels) + u32le(fields.sample_rate) +
                       u32le(fields.byte_rate) + u16le(fields.block_align) + u16le(fields.bits_per_sample);
    if (with_extension_size) {
        body += u16le(0);
    }
    return body;
}

std::string extensible_format_body(const ExtensibleFields& extension, const FormatFields& fields) {
    FormatFields extensible = fields;
    // Overrides whatever tag the caller passed; the other fields are kept.
    extensible.format_tag = 0xFFFE;
    constexpr std::array<unsigned char, 16> ieee_float{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::string guid(ieee_float.begin(), ieee_float.end());
    if (extension.pcm_subformat) {
        guid[0] = 0x01;
    }
    // 16 bytes of common fields plus 2 + 2 + 4 + 16 make the 40 bytes.
    return format_body(extensible) + u16le(extension.extension_size) + u16le(extension.valid_bits) +
           u32le(extension.channel_mask) + guid;
}

std::string sample_bytes(std::span<const float> samples) {
    std::string bytes(samples.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::string chunk(std::string_view tag, std::string_view body) {
    std::string bytes = chunk_header(tag, static_cast<std::uint32_t>(body.size()));
    bytes += body;
    // The declared size leaves the pad byte out: "abc" declares 3 but occupies 8 + 3 + 1 = 12
    // bytes.
    if (body.size() % 2 == 1) {
        bytes += '\0';
    }
    return bytes;
}

std::string chunk_header(std::string_view tag, std::uint32_t size) {
    return std::string(tag) + u32le(size);
}

std::string riff(std::string_view chunks) {
    // The 4 counts the "WAVE" tag, which the RIFF size includes.
    return riff(chunks, static_cast<std::uint32_t>(chunks.size() + 4));
}

std::string riff(std::string_view chunks, std::uint32_t riff_size) {
    return "RIFF" + u32le(riff_size) + "WAVE" + std::string(chunks);
}

std::string float_wave(std::span<const float> samples) {
    return riff(chunk("fmt ", format_body()) + chunk("data", sample_bytes(samples)));
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void write_silent_wave(const std::filesystem::path& path, std::uint64_t sample_count) {
    // Four bytes per sample; the product must fit in 32 bits, because the cast keeps only the low
    // half.
    const auto data_size = static_cast<std::uint32_t>(sample_count * 4);
    const std::string header = chunk("fmt ", format_body()) + chunk_header("data", data_size);
    write_file(path, riff(header, static_cast<std::uint32_t>(header.size() + 4 + data_size)));
    // 12 bytes of RIFF header and 32 of chunk headers precede the data, so 10 samples give 44 + 40
    // = 84 bytes.
    std::filesystem::resize_file(path, 12 + header.size() + data_size);
}

}  // namespace halvora::diarization_test

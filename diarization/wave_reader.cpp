/*
 * Checks a whole RIFF/WAVE file before handing out any sample, then streams the samples as floats.
 * The constructor measures the file, walks the chunks from byte 12 to the end that the RIFF header
 * declares, and leaves the stream at the first sample. Reading depends on that position: each call
 * continues where the last one stopped and lowers the remaining count, so nothing else may move
 * the stream in between.
 */
#include "diarization/wave_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <ios>
#include <limits>

#include "diarization/failure.h"

namespace halvora::diarization {

// The samples are what depend on this: read copies file bytes straight into floats, while u16_at
// and u32_at assemble their values byte by byte.
static_assert(std::endian::native == std::endian::little, "samples and RIFF fields are read as stored");

namespace {

// Reads exactly size bytes; a short read or a failed stream refuses the file.
void read_exact(std::ifstream& stream, unsigned char* buffer, std::size_t size) {
    stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    if (!stream || stream.gcount() != static_cast<std::streamsize>(size)) {
        throw Failure::invalid_audio;
    }
}

constexpr std::uint64_t riff_header_size = 12;
constexpr std::uint64_t chunk_header_size = 8;
// Reaches to the end of the sub-format, which starts at offset 24: 24 + 16 = 40.
constexpr std::size_t format_body_read = 40;
constexpr std::uint16_t format_ieee_float = 3;
constexpr std::uint16_t format_extensible = 0xFFFE;
constexpr std::array<unsigned char, 16> ieee_float_subformat{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

[[noreturn]] void refuse() {
    throw Failure::invalid_audio;
}

std::uint16_t u16_at(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t u32_at(const unsigned char* bytes) {
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool tag_is(const unsigned char* bytes, const char (&tag)[5]) {
    return std::memcmp(bytes, tag, 4) == 0;
}

void seek_to(std::ifstream& stream, std::uint64_t position) {
    stream.seekg(static_cast<std::streamoff>(position), std::ios::beg);
    if (!stream) {
        refuse();
    }
}

// The body of a "fmt " chunk (its first min(size, 40) bytes, zero-filled beyond) must describe mono
// 16 000 Hz 32-bit IEEE float, plainly or as WAVE_FORMAT_EXTENSIBLE with the IEEE-float sub-format.
void check_format(const std::array<unsigned char, format_body_read>& body, std::uint32_t chunk_size) {
    const unsigned char* b = body.data();
    // The fields must agree with each other: 16000 samples of 4 bytes make 64000 bytes per second,
    // and one 32-bit channel makes a block of 4.
    if (u16_at(b + 2) != 1 || u32_at(b + 4) != 16000 || u32_at(b + 8) != 64000 || u16_at(b + 12) != 4 ||
        u16_at(b + 14) != 32) {
        refuse();
    }
    const std::uint16_t format_tag = u16_at(b);
    if (format_tag == format_extensible) {
        // The extension must hold at least 22 bytes after its size field (18 + 22 = 40), and all
        // 32 bits must be valid.
        if (chunk_size < 40 || u16_at(b + 16) < 22 || u16_at(b + 18) != 32 ||
            std::memcmp(b + 24, ieee_float_subformat.data(), ieee_float_subformat.size()) != 0) {
            refuse();
        }
    } else if (format_tag != format_ieee_float) {
        refuse();
    }
}

}  // namespace

WaveReader::WaveReader(const std::filesystem::path& path) {
    stream_.open(path, std::ios::in | std::ios::binary);
    if (!stream_.is_open()) {
        refuse();
    }
    stream_.seekg(0, std::ios::end);
    const std::streamoff end_position = stream_.tellg();
    // tellg gives -1 on failure, which this signed comparison refuses before the value becomes
    // unsigned.
    if (!stream_ || end_position < static_cast<std::streamoff>(riff_header_size)) {
        refuse();
    }
    const auto file_size = static_cast<std::uint64_t>(end_position);

    seek_to(stream_, 0);
    std::array<unsigned char, riff_header_size> header{};
    read_exact(stream_, header.data(), header.size());
    const std::uint64_t riff_size = u32_at(header.data() + 4);
    // riff_size counts from byte 8. The sum is taken in 64 bits, so a size near 4 GiB cannot wrap.
    // Bytes after riff_end are tolerated and not parsed.
    const std::uint64_t riff_end = riff_size + 8;
    if (!tag_is(header.data(), "RIFF") || !tag_is(header.data() + 8, "WAVE") || riff_size < 4 || file_size < riff_end) {
        refuse();
    }
    if (riff_size < riff_header_size) {
        refuse();  // no room for a single chunk header
    }

    bool format_seen = false;
    bool data_seen = false;
    std::uint64_t data_start = 0;
    std::uint64_t position = riff_header_size;
    for (;;) {
        seek_to(stream_, position);
        std::array<unsigned char, chunk_header_size> chunk{};
        read_exact(stream_, chunk.data(), chunk.size());
        const std::uint32_t size = u32_at(chunk.data() + 4);
        // An odd chunk is followed by a pad byte that its size leaves out: 5 bytes at position 12
        // put the next chunk at 12 + 8 + 5 + 1 = 26.
        const std::uint64_t next = position + chunk_header_size + size + (size & 1U);
        if (next > riff_end) {
            refuse();
        }
        if (tag_is(chunk.data(), "fmt ")) {
            if (size < 16 || format_seen) {
                refuse();
            }
            std::array<unsigned char, format_body_read> body{};
            read_exact(stream_, body.data(), std::min<std::size_t>(size, format_body_read));
            check_format(body, size);
            format_seen = true;
        } else if (tag_is(chunk.data(), "data")) {
            if (data_seen || size % 4 != 0) {
                refuse();
            }
            // Only the place and length are noted here, so a "fmt " chunk may also follow the
            // data.
            data_start = position + chunk_header_size;
            total_samples_ = size / 4;
            data_seen = true;
        }
        if (next == riff_end) {
            break;
        }
        // The walk must land exactly on riff_end; 1 to 7 leftover bytes cannot hold a chunk
        // header.
        if (riff_end - next < chunk_header_size) {
            refuse();
        }
        position = next;
    }

    // The upper limit of 230 400 000 samples is 14 400 seconds at 16 000 Hz, or four hours.
    if (!format_seen || !data_seen || total_samples_ == 0 || total_samples_ > max_samples) {
        refuse();
    }
    remaining_samples_ = total_samples_;
    seek_to(stream_, data_start);
}

std::size_t WaveReader::read(std::span<float> out) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_samples_, out.size()));
    if (count == 0) {
        return 0;
    }
    // The samples reach out before they are checked, so its contents must not be used when this
    // call throws.
    read_exact(stream_, reinterpret_cast<unsigned char*>(out.data()), count * sizeof(float));
    // Written so that NaN fails the comparison too.
    const bool all_finite = std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count), [](float v) {
        return v >= -std::numeric_limits<float>::max() && v <= std::numeric_limits<float>::max();
    });
    if (!all_finite) {
        refuse();
    }
    remaining_samples_ -= count;
    return count;
}

}  // namespace halvora::diarization

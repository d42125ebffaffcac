/*
 * Feeds WaveReader files built byte by byte and checks what it accepts, what it refuses and how it
 * hands out samples. Tables of named variants are written one after another to the same path in
 * the fixture's directory, and a new reader is constructed for each. failure_of turns a thrown
 * Failure into a value that can be compared. Format, structure and length problems must surface in
 * the constructor, while non-finite samples and a file that shrinks later must surface in read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "diarization/failure.h"
#include "diarization/wave_reader.h"
#include "temporary_directory.h"
#include "wav_builder.h"

namespace halvora::diarization {
namespace {

using namespace diarization_test;

const std::vector<float> ten_samples{0.0F, 0.5F, -0.5F, 1.0F, -1.0F, 0.25F, 3.0F, -7.5F, 1e-30F, 0.125F};

// The failure thrown by the call, or nothing.
template <typename Call>
std::optional<Failure> failure_of(Call call) {
    // Only a Failure is caught; another exception type escapes to GoogleTest and fails the test. A
    // call that returns normally yields nullopt, which never equals an expected Failure.
    try {
        call();
    } catch (Failure failure) {
        return failure;
    }
    return std::nullopt;
}

class WaveReaderTest : public ::testing::Test {
protected:
    // Every call overwrites the same audio.wav, so a test holds one such file at a time and the
    // path always leads to the latest bytes.
    std::filesystem::path file_with(const std::string& bytes) {
        const auto path = dir / "audio.wav";
        write_file(path, bytes);
        return path;
    }

    support::TemporaryDirectory dir;
};

std::vector<float> read_all(WaveReader& reader, std::size_t piece) {
    std::vector<float> all;
    std::vector<float> buffer(piece);
    // A count of 0 ends the loop. The last piece may fill only the front of the buffer, so just
    // the first count samples are appended: ten samples in pieces of 4 arrive as 4, 4, 2, then 0.
    while (const std::size_t count = reader.read(buffer)) {
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return all;
}

// A file image with the label that identifies it in a failure message, since one test runs through
// many of them.
struct Variant {
    const char* name;
    std::string bytes;
};

TEST_F(WaveReaderTest, AcceptsEveryLayoutOfTheOneFormat) {
    const std::string data = chunk("data", sample_bytes(ten_samples));
    const std::string plain = chunk("fmt ", format_body());
    ExtensibleFields any_mask;
    // Sets all 32 bits, where the default mask has a single one, to show that the mask does not
    // decide acceptance.
    any_mask.channel_mask = 0xFFFFFFFF;
    // Each image must yield the same ten samples. The "LIST" body has three bytes, so the reader
    // must skip a pad byte to find the data chunk, and the "trailing" bytes lie outside the
    // declared RIFF size.
    const std::vector<Variant> variants{
        {"16-byte fmt", riff(plain + data)},
        {"18-byte fmt", riff(chunk("fmt ", format_body({}, true)) + data)},
        {"fmt with trailing bytes", riff(chunk("fmt ", format_body() + "abcd") + data)},
        {"extensible", riff(chunk("fmt ", extensible_format_body()) + data)},
        {"extensible, any channel mask", riff(chunk("fmt ", extensible_format_body(any_mask)) + data)},
        {"extensible, longer", riff(chunk("fmt ", extensible_format_body() + "xy") + data)},
        {"data before fmt", riff(data + plain)},
        {"odd unknown chunk before data", riff(plain + chunk("LIST", "abc") + data)},
        {"fact and JUNK around data",
         riff(chunk("JUNK", "") + plain + chunk("fact", u32le(10)) + data + chunk("JUNK", "12345"))},
        {"bytes after the RIFF end", riff(plain + data) + "trailing"},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        WaveReader reader{file_with(variant.bytes)};
        EXPECT_EQ(reader.sample_count(), ten_samples.size());
        EXPECT_EQ(read_all(reader, 4), ten_samples);
    }
}

TEST_F(WaveReaderTest, HandsOutFullPiecesThenTheRemainderThenNothing) {
    WaveReader reader{file_with(float_wave(ten_samples))};
    std::vector<float> buffer(4, -2.0F);
    EXPECT_EQ(reader.read(buffer), 4U);
    EXPECT_EQ(reader.read(buffer), 4U);
    // Two samples remain after two pieces of four. They overwrite slots 0 and 1, while slots 2 and
    // 3 still hold samples 6 and 7 from the second read.
    EXPECT_EQ(reader.read(buffer), 2U);
    EXPECT_EQ(buffer[0], ten_samples[8]);
    EXPECT_EQ(buffer[1], ten_samples[9]);
    EXPECT_EQ(buffer[2], ten_samples[6]);  // untouched beyond the copied samples
    // Reading at the end is repeatable: it keeps returning 0 and does not throw.
    EXPECT_EQ(reader.read(buffer), 0U);
    EXPECT_EQ(reader.read(buffer), 0U);
    // The count is the file's total, not what is left to read.
    EXPECT_EQ(reader.sample_count(), 10U);
}

// Starts from the accepted defaults, so a variant differs only in the fields it changes. The
// parameter is a plain function pointer, so only lambdas without captures can be passed.
FormatFields with(void (*change)(FormatFields&)) {
    FormatFields fields;
    change(fields);
    return fields;
}

TEST_F(WaveReaderTest, RefusesEveryOtherFileAsInvalidAudio) {
    const std::string data = chunk("data", sample_bytes(ten_samples));
    const std::string plain = chunk("fmt ", format_body());
    const auto fmt = [](const FormatFields& fields) { return chunk("fmt ", format_body(fields)); };
    const auto extensible = [](const ExtensibleFields& fields) {
        return chunk("fmt ", extensible_format_body(fields));
    };
    // The structural cases are built to break one rule at a time. In "chunk beyond the RIFF end"
    // 400 extra zeros make the file long enough for the declared data, so only the RIFF limit is
    // crossed. In the missing pad byte case 11 of the 12 bytes of the "LIST" chunk are kept. "RIFF
    // size 11" leaves 7 bytes after "WAVE", one short of a chunk header.
    const std::vector<Variant> variants{
        {"16-bit PCM", riff(fmt(with([](FormatFields& f) {
                                // The dependent fields agree with each other, 16000 * 2 = 32000
                                // bytes per second, so the file is a consistent 16-bit one and not
                                // a damaged float one.
                                f.format_tag = 1;
                                f.byte_rate = 32000;
                                f.block_align = 2;
                                f.bits_per_sample = 16;
                            })) +
                            data)},
        {"PCM tag with float fields", riff(fmt(with([](FormatFields& f) { f.format_tag = 1; })) + data)},
        {"stereo", riff(fmt(with([](FormatFields& f) {
                            // Consistent again: two channels of 4 bytes give a block of 8, and
                            // 16000 * 8 = 128000.
                            f.channels = 2;
                            f.byte_rate = 128000;
                            f.block_align = 8;
                        })) +
                        data)},
        {"44100 Hz", riff(fmt(with([](FormatFields& f) {
                              // The byte rate follows the sample rate, 44100 * 4 = 176400, so the
                              // rate itself has to be the reason for refusal.
                              f.sample_rate = 44100;
                              f.byte_rate = 176400;
                          })) +
                          data)},
        {"48000 Hz", riff(fmt(with([](FormatFields& f) {
                              f.sample_rate = 48000;
                              f.byte_rate = 192000;
                          })) +
                          data)},
        {"byte rate", riff(fmt(with([](FormatFields& f) { f.byte_rate = 64001; })) + data)},
        {"block align", riff(fmt(with([](FormatFields& f) { f.block_align = 8; })) + data)},
        {"64-bit float", riff(fmt(with([](FormatFields& f) { f.bits_per_sample = 64; })) + data)},
        {"extensible PCM", riff(extensible({.pcm_subformat = true}) + data)},
        {"extensible cbSize 21", riff(extensible({.extension_size = 21}) + data)},
        {"extensible 24 valid bits", riff(extensible({.valid_bits = 24}) + data)},
        {"extensible in 18 bytes",
         riff(chunk("fmt ", format_body(with([](FormatFields& f) { f.format_tag = 0xFFFE; }), true)) + data)},
        {"fmt of 14 bytes", riff(chunk("fmt ", format_body().substr(0, 14)) + data)},
        {"second fmt after the data", riff(plain + data + plain)},
        {"second data", riff(plain + data + data)},
        {"data of 6 bytes", riff(plain + chunk("data", "123456"))},
        {"empty data", riff(plain + chunk("data", ""))},
        {"no fmt", riff(data)},
        {"no data", riff(plain)},
        {"RIFF size 4", riff("")},
        {"RIFF size 11", riff("1234567")},
        {"RIFF size below 4", riff("", 3)},
        {"RIFF size beyond the file",
         riff(plain + data, static_cast<std::uint32_t>(4 + plain.size() + data.size() + 2))},
        {"RIFF size 0xFFFFFFFF", riff(plain + data, 0xFFFFFFFF)},
        {"RIFF size 0", riff(plain + data, 0)},
        {"chunk beyond the RIFF end",
         riff(plain + chunk_header("data", 400) + sample_bytes(ten_samples)) + std::string(400, '\0')},
        {"odd chunk whose pad byte is missing", riff(plain + data + chunk("LIST", "abc").substr(0, 11))},
        {"1 stray byte", riff(plain + data + "x")},
        {"7 stray bytes", riff(plain + data + "1234567")},
        {"not RIFF", "RIFX" + riff(plain + data).substr(4)},
        {"not WAVE", riff(plain + data).replace(8, 4, "AVI ")},
        {"11 bytes", riff("").substr(0, 11)},
        {"empty file", ""},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        const auto path = file_with(variant.bytes);
        // Nothing is read here: the constructor alone must refuse the file.
        EXPECT_EQ(failure_of([&] { WaveReader reader{path}; }), Failure::invalid_audio);
    }
}

TEST_F(WaveReaderTest, RefusesMissingFilesAndDirectories) {
    EXPECT_EQ(failure_of([&] { WaveReader reader{dir / "missing.wav"}; }), Failure::invalid_audio);
    EXPECT_EQ(failure_of([&] { WaveReader reader{dir.path()}; }), Failure::invalid_audio);
}

TEST_F(WaveReaderTest, AcceptsFourHoursOfSamplesAndNoMore) {
    // Both files really have the size their headers declare, so the single extra sample is the
    // only thing that separates the accepted file from the refused one.
    write_silent_wave(dir / "longest.wav", WaveReader::max_samples);
    EXPECT_EQ(WaveReader{dir / "longest.wav"}.sample_count(), WaveReader::max_samples);

    write_silent_wave(dir / "too-long.wav", WaveReader::max_samples + 1);
    EXPECT_EQ(failure_of([&] { WaveReader reader{dir / "too-long.wav"}; }), Failure::invalid_audio);
}

TEST_F(WaveReaderTest, RefusesANonFiniteSampleInTheReadThatHoldsIt) {
    // The largest finite values must pass, so a finiteness check that adds or squares samples
    // would overflow and wrongly refuse them.
    constexpr float largest = std::numeric_limits<float>::max();
    const std::vector<float> bad_values{std::numeric_limits<float>::quiet_NaN(),
                                        -std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity()};
    for (const float bad : bad_values) {
        SCOPED_TRACE(bad);
        std::vector<float> samples(10, largest);
        samples[1] = -largest;
        // Index 6 falls in the second piece of four (samples 4 to 7), so the first read must
        // succeed and the second must throw.
        samples[6] = bad;
        WaveReader reader{file_with(float_wave(samples))};
        std::vector<float> buffer(4);
        EXPECT_EQ(reader.read(buffer), 4U);
        EXPECT_EQ(buffer[0], largest);
        EXPECT_EQ(failure_of([&] { reader.read(buffer); }), Failure::invalid_audio);
    }
}

TEST_F(WaveReaderTest, RefusesSampleDataThatTheFileCannotDeliver) {
    WaveReader reader{file_with(float_wave(ten_samples))};
    // The headers take 12 + 24 + 8 = 44 bytes, so 8 bytes of data, or two samples, remain of the
    // 40 that the header declares. The reader was constructed while the file was whole, so read
    // has to notice the loss.
    std::filesystem::resize_file(dir / "audio.wav", 44 + 8);  // the file shrinks after it was checked
    std::vector<float> buffer(10);
    EXPECT_EQ(failure_of([&] { reader.read(buffer); }), Failure::invalid_audio);
}

}  // namespace
}  // namespace halvora::diarization

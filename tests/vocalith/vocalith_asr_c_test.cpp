// The library through its C interface, as voxsplit uses it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vocalith_asr_c.h"

namespace {

constexpr double pi = 3.14159265358979;

struct DiarizerDestroyer {
    void operator()(vocalith_diar* diarizer) const { vocalith_diar_destroy(diarizer); }
};
struct StreamCloser {
    void operator()(vocalith_diar_stream* stream) const { vocalith_diar_stream_close(stream); }
};
using Diarizer = std::unique_ptr<vocalith_diar, DiarizerDestroyer>;
using Stream = std::unique_ptr<vocalith_diar_stream, StreamCloser>;

class VocalithTest : public ::testing::Test {
protected:
    VocalithTest() {
        settings_path = std::filesystem::temp_directory_path() /
                        ("vocalith-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::ofstream(settings_path) << "vocalith-settings 1\nhangover_seconds 0\n";
    }
    ~VocalithTest() override { std::filesystem::remove(settings_path); }

    std::int32_t create(const std::string& path, vocalith_diar** slot, std::uint64_t size = 56) const {
        vocalith_diar_config config{};
        config.record_size = size;
        config.model_path = path.c_str();
        return vocalith_diar_create(&config, slot);
    }

    Diarizer diarizer() const {
        vocalith_diar* handle = nullptr;
        EXPECT_EQ(create(settings_path.string(), &handle), 0);
        return Diarizer{handle};
    }

    static Stream open(vocalith_diar* diarizer) {
        vocalith_diar_stream* handle = nullptr;
        EXPECT_EQ(vocalith_diar_stream_open(diarizer, &handle), 0);
        return Stream{handle};
    }

    static std::vector<float> window(vocalith_diar_stream* stream) {
        const std::int64_t count = vocalith_diar_frame_count(stream);
        const std::int64_t start = vocalith_diar_frame_probs_start(stream);
        std::vector<float> rows(static_cast<std::size_t>(count - start) * 8);
        EXPECT_EQ(vocalith_diar_frame_probs(stream, rows.data(), rows.size()), 0);
        return rows;
    }

    std::filesystem::path settings_path;
};

TEST_F(VocalithTest, CreatesADiarizerOnlyFromAUsableSettingsFile) {
    const auto diarizer_handle = diarizer();
    ASSERT_NE(diarizer_handle, nullptr);
    EXPECT_EQ(vocalith_diar_num_speakers(diarizer_handle.get()), 8);
    EXPECT_EQ(vocalith_diar_seconds_per_frame(diarizer_handle.get()), 0.01);
    EXPECT_EQ(vocalith_diar_probe_backend(0), 0);

    vocalith_diar* handle = nullptr;
    EXPECT_NE(create(settings_path.string() + ".missing", &handle), 0);
    EXPECT_NE(create(settings_path.parent_path().string(), &handle), 0);
    EXPECT_NE(create(settings_path.string(), &handle, 48), 0);
    std::ofstream(settings_path) << "vocalith-settings 1\nmargin_db loud\n";
    EXPECT_NE(create(settings_path.string(), &handle), 0);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(VocalithTest, ProducesOneFrameFor160SamplesWhateverThePieces) {
    const auto diarizer_handle = diarizer();
    const auto stream = open(diarizer_handle.get());
    const std::vector<std::size_t> pieces{100, 59, 1, 250, 0, 3200, 7, 1000};
    std::vector<float> samples(3200, 0.25F);
    std::uint64_t pushed = 0;
    for (const std::size_t piece : pieces) {
        const std::int64_t before = vocalith_diar_frame_count(stream.get());
        ASSERT_EQ(vocalith_diar_stream_push_f32(stream.get(), samples.data(), piece, 16000), 0);
        pushed += piece;
        EXPECT_EQ(vocalith_diar_frame_count(stream.get()), static_cast<std::int64_t>(pushed / 160));
        EXPECT_EQ(vocalith_diar_frame_probs_start(stream.get()), before);
        const auto rows = window(stream.get());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_GE(rows[i], 0.0F);
            EXPECT_LE(rows[i], 1.0F);
            if (i % 8 != 0) {
                EXPECT_EQ(rows[i], 0.0F);
            }
        }
    }
    EXPECT_EQ(vocalith_diar_stream_finish(stream.get()), 0);
    EXPECT_EQ(vocalith_diar_frame_count(stream.get()), static_cast<std::int64_t>(pushed / 160));
    EXPECT_TRUE(window(stream.get()).empty());

    EXPECT_NE(vocalith_diar_stream_push_f32(stream.get(), samples.data(), 160, 16000), 0);
    EXPECT_NE(vocalith_diar_stream_finish(stream.get()), 0);
}

TEST_F(VocalithTest, RefusesWrongRatesAndWrongCopySizes) {
    const auto diarizer_handle = diarizer();
    const auto stream = open(diarizer_handle.get());
    std::vector<float> samples(320, 0.0F);
    EXPECT_NE(vocalith_diar_stream_push_f32(stream.get(), samples.data(), samples.size(), 8000), 0);
    ASSERT_EQ(vocalith_diar_stream_push_f32(stream.get(), samples.data(), samples.size(), 16000), 0);
    std::vector<float> rows(15);
    EXPECT_NE(vocalith_diar_frame_probs(stream.get(), rows.data(), rows.size()), 0);
    rows.resize(16);
    EXPECT_EQ(vocalith_diar_frame_probs(stream.get(), rows.data(), rows.size()), 0);
}

// Slot 0 of every frame for the samples pushed in one piece.
std::vector<float> activity(vocalith_diar_stream* stream, const std::vector<float>& samples) {
    EXPECT_EQ(vocalith_diar_stream_push_f32(stream, samples.data(), samples.size(), 16000), 0);
    const std::int64_t count = vocalith_diar_frame_count(stream);
    const std::int64_t start = vocalith_diar_frame_probs_start(stream);
    std::vector<float> rows(static_cast<std::size_t>(count - start) * 8);
    EXPECT_EQ(vocalith_diar_frame_probs(stream, rows.data(), rows.size()), 0);
    std::vector<float> slot0;
    for (std::size_t i = 0; i < rows.size(); i += 8) {
        slot0.push_back(rows[i]);
    }
    return slot0;
}

std::vector<float> tone_over_noise(double seconds, double noise_amplitude, double tone_amplitude) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525U + 1013904223U;
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 2.0 * noise_amplitude;
        samples[i] = static_cast<float>(noise + tone_amplitude * std::sin(2.0 * pi * 300.0 * static_cast<double>(i) / 16000.0));
    }
    return samples;
}

TEST_F(VocalithTest, MarksFramesWellAboveTheNoiseFloorAsSpeech) {
    const auto diarizer_handle = diarizer();
    const auto stream = open(diarizer_handle.get());
    const auto quiet = activity(stream.get(), tone_over_noise(1.0, 0.001, 0.0));
    const auto loud = activity(stream.get(), tone_over_noise(1.0, 0.001, 0.2));
    const auto quiet_again = activity(stream.get(), tone_over_noise(1.0, 0.001, 0.0));
    for (const float p : quiet) {
        EXPECT_LT(p, 0.5F);
    }
    for (const float p : loud) {
        EXPECT_GT(p, 0.5F);
    }
    for (const float p : quiet_again) {
        EXPECT_LT(p, 0.5F);
    }
}

TEST_F(VocalithTest, LetsTheNoiseFloorRiseToASteadyLouderNoise) {
    std::ofstream(settings_path) << "vocalith-settings 1\nfloor_rise_db_per_second 10\nhangover_seconds 0\n";
    const auto diarizer_handle = diarizer();
    const auto stream = open(diarizer_handle.get());
    activity(stream.get(), tone_over_noise(1.0, 0.001, 0.0));
    const auto louder = activity(stream.get(), tone_over_noise(5.0, 0.05, 0.0));
    EXPECT_GT(louder.front(), 0.5F);  // a sudden rise of 34 dB counts as activity at first
    EXPECT_LT(louder.back(), 0.5F);   // until the floor has caught up with the steady noise
}

}  // namespace

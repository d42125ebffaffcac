// The library through its C interface, as voxsplit uses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "vocalith_asr_c.h"

namespace {

constexpr double pi = 3.14159265358979;

// unique_ptr calls its deleter only for a non-null pointer, so a handle left null by a failed
// create does not reach the destroy call.
struct DiarizerDestroyer {
    void operator()(vocalith_diar* diarizer) const { vocalith_diar_destroy(diarizer); }
};
// The tests declare the stream after its diarizer; locals go in reverse order, so the stream
// closes while the diarizer still exists.
struct StreamCloser {
    void operator()(vocalith_diar_stream* stream) const { vocalith_diar_stream_close(stream); }
};
using Diarizer = std::unique_ptr<vocalith_diar, DiarizerDestroyer>;
using Stream = std::unique_ptr<vocalith_diar_stream, StreamCloser>;

// Gives every test a settings file of its own, which the destructor removes. A test that needs
// other settings overwrites the file before it creates the diarizer.
class VocalithTest : public ::testing::Test {
protected:
    VocalithTest() {
        // The test's name in the path keeps tests of this fixture apart when they run at the same
        // time in separate processes.
        settings_path = std::filesystem::temp_directory_path() /
                        ("vocalith-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // diarizer reads it. Without hangover, activity can end with the sound, which the frame
        // limits checked below rely on.
        std::ofstream(settings_path) << "vocalith-settings 1\nhangover_seconds 0\n";
    }
    ~VocalithTest() override { std::filesystem::remove(settings_path); }

    // The braces zero all fields that are not set here. model_path borrows the characters of path,
    // which the caller keeps alive until the create call returns. The size is a parameter so that
    // a test can pass one that is refused.
    std::int32_t create(const std::string& path, vocalith_diar** slot, std::uint64_t size = 56) const {
        vocalith_diar_config config{};
        config.record_size = size;
        config.model_path = path.c_str();
        return vocalith_diar_create(&config, slot);
    }

    Diarizer diarizer() const {
        vocalith_diar* handle = nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in
        // a function that returns one. After a failure the caller gets whatever handle holds, null
        // if create left it alone.
        EXPECT_EQ(create(settings_path.string(), &handle), 0);
        return Diarizer{handle};
    }

    static Stream open(vocalith_diar* diarizer) {
        vocalith_diar_stream* handle = nullptr;
        EXPECT_EQ(vocalith_diar_stream_open(diarizer, &handle), 0);
        return Stream{handle};
    }

    // Copies all the rows the stream still holds, from the probs start up to the frame count, with
    // 8 values per frame. With a count of 20 and a start of 5 that is 15 rows or 120 values. The
    // buffer has to match that size exactly; RefusesWrongRatesAndWrongCopySizes covers a shorter
    // one.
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
    // This path exists but is a directory, so being able to find it is not enough.
    EXPECT_NE(create(settings_path.parent_path().string(), &handle), 0);
    EXPECT_NE(create(settings_path.string(), &handle, 48), 0);
    // Opening the file for writing empties it first. The header line stays valid here, and only
    // the word in place of a number makes the settings unusable.
    std::ofstream(settings_path) << "vocalith-settings 1\nmargin_db loud\n";
    EXPECT_NE(create(settings_path.string(), &handle), 0);
    // One null check covers all four failed calls, since they share the handle: a refused create
    // must not leave a pointer behind.
    EXPECT_EQ(handle, nullptr);
}

TEST_F(VocalithTest, ProducesOneFrameFor160SamplesWhateverThePieces) {
    const auto diarizer_handle = diarizer();
    const auto stream = open(diarizer_handle.get());
    // The first two pieces stop one sample short of a frame and the third completes it. An empty
    // piece must be accepted too, and 3200 samples bring 20 frames' worth at once. The sum is 4617
    // samples.
    const std::vector<std::size_t> pieces{100, 59, 1, 250, 0, 3200, 7, 1000};
    std::vector<float> samples(3200, 0.25F);
    std::uint64_t pushed = 0;
    std::int64_t consumed = 0;
    for (const std::size_t piece : pieces) {
        ASSERT_EQ(vocalith_diar_stream_push_f32(stream.get(), samples.data(), piece, 16000), 0);
        pushed += piece;
        const std::int64_t count = vocalith_diar_frame_count(stream.get());
        EXPECT_GE(count, consumed);
        // Only an upper limit, because the stream may hold frames back until later pushes or the
        // finish. After 159 samples it is 0, after 160 it is 1.
        EXPECT_LE(count, static_cast<std::int64_t>(pushed / 160));
        // A start beyond the frames already counted would mean that rows were dropped before the
        // caller had a chance to copy them.
        EXPECT_LE(vocalith_diar_frame_probs_start(stream.get()), consumed);
        EXPECT_EQ(window(stream.get()).size(),
                  static_cast<std::size_t>(count - vocalith_diar_frame_probs_start(stream.get())) * 8);
        consumed = count;
    }
    EXPECT_EQ(vocalith_diar_stream_finish(stream.get()), 0);
    // After the finish the count is exact: 4617 / 160 gives 28 frames, and the 137 samples left
    // over make none.
    EXPECT_EQ(vocalith_diar_frame_count(stream.get()), static_cast<std::int64_t>(pushed / 160));
    EXPECT_LE(vocalith_diar_frame_probs_start(stream.get()), consumed);

    // A finished stream takes no more samples and cannot be finished twice.
    EXPECT_NE(vocalith_diar_stream_push_f32(stream.get(), samples.data(), 160, 16000), 0);
    EXPECT_NE(vocalith_diar_stream_finish(stream.get()), 0);
}

TEST_F(VocalithTest, RefusesWrongRatesAndWrongCopySizes) {
    const auto diarizer_handle = diarizer();
    const auto stream = open(diarizer_handle.get());
    std::vector<float> samples(320, 0.0F);
    // The refused samples must leave no trace. Had they been kept, the stream would hold four
    // frames instead of two, and the copy of 16 values below would have the wrong size.
    EXPECT_NE(vocalith_diar_stream_push_f32(stream.get(), samples.data(), samples.size(), 8000), 0);
    ASSERT_EQ(vocalith_diar_stream_push_f32(stream.get(), samples.data(), samples.size(), 16000), 0);
    ASSERT_EQ(vocalith_diar_stream_finish(stream.get()), 0);  // the two frames are produced at the latest here
    // One value short of two rows of 8.
    std::vector<float> rows(15);
    EXPECT_NE(vocalith_diar_frame_probs(stream.get(), rows.data(), rows.size()), 0);
    rows.resize(16);
    EXPECT_EQ(vocalith_diar_frame_probs(stream.get(), rows.data(), rows.size()), 0);
}

// Every row of the samples, pushed in pieces of the given size, collected as voxsplit does: the
// rows from the first frame not yet taken, after every push and after the finish.
std::vector<float> rows_of(vocalith_diar* diarizer, const std::vector<float>& samples, std::size_t piece) {
    vocalith_diar_stream* handle = nullptr;
    EXPECT_EQ(vocalith_diar_stream_open(diarizer, &handle), 0);
    // Takes ownership at once, so the stream is closed on every way out; the calls below go on
    // using the plain handle.
    const Stream stream{handle};
    std::vector<float> rows;
    // A lambda without a result, so that ASSERT can be used in it. A failed ASSERT leaves only the
    // lambda, and the loop outside goes on.
    auto collect = [&] {
        const std::int64_t count = vocalith_diar_frame_count(handle);
        const std::int64_t start = vocalith_diar_frame_probs_start(handle);
        const auto taken = static_cast<std::int64_t>(rows.size() / 8);
        ASSERT_GE(count, taken);
        // If the window began after the last row taken, the rows between would be lost for good.
        ASSERT_LE(start, taken);
        std::vector<float> window_rows(static_cast<std::size_t>(count - start) * 8);
        ASSERT_EQ(vocalith_diar_frame_probs(handle, window_rows.data(), window_rows.size()), 0);
        // The window may still hold rows that were taken earlier, and these are skipped. With
        // start 3 and 5 rows taken, the copy begins 2 rows or 16 values in.
        rows.insert(rows.end(), window_rows.begin() + (taken - start) * 8, window_rows.end());
    };
    for (std::size_t first = 0; first < samples.size(); first += piece) {
        const std::size_t size = std::min(piece, samples.size() - first);
        EXPECT_EQ(vocalith_diar_stream_push_f32(handle, samples.data() + first, size, 16000), 0);
        collect();
    }
    EXPECT_EQ(vocalith_diar_stream_finish(handle), 0);
    // The finish can release frames that were held back, so the last rows are taken after it,
    // while the stream is still open.
    collect();
    // Dividing first drops a trailing part of a frame: 3277 samples give 20 frames and 160 values.
    EXPECT_EQ(rows.size(), samples.size() / 160 * 8);
    return rows;
}

// The activity of each frame: the largest value of its row (only the speaker's slot is non-zero).
std::vector<float> activity(const std::vector<float>& rows) {
    std::vector<float> result;
    for (std::size_t i = 0; i < rows.size(); i += 8) {
        result.push_back(*std::max_element(rows.begin() + static_cast<std::ptrdiff_t>(i),
                                           rows.begin() + static_cast<std::ptrdiff_t>(i + 8)));
    }
    return result;
}

// A 300 Hz tone plus noise spread evenly over plus or minus noise_amplitude. The generator starts
// from the same state in each call, so the samples repeat from run to run.
std::vector<float> tone_over_noise(double seconds, double noise_amplitude, double tone_amplitude) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525U + 1013904223U;
        // The upper 24 bits divided by 2^24 lie from 0 up to but not including 1; shifting by a
        // half and doubling spreads them from -1 to 1 before scaling.
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 2.0 * noise_amplitude;
        samples[i] =
            static_cast<float>(noise + tone_amplitude * std::sin(2.0 * pi * 300.0 * static_cast<double>(i) / 16000.0));
    }
    return samples;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST_F(VocalithTest, MarksFramesWellAboveTheNoiseFloorAsSpeech) {
    const auto diarizer_handle = diarizer();
    const auto rows = rows_of(diarizer_handle.get(),
                              joined({tone_over_noise(1.0, 0.001, 0.0), tone_over_noise(1.0, 0.001, 0.2),
                                      tone_over_noise(1.0, 0.001, 0.0)}),
                              16000);
    const auto active = activity(rows);
    for (std::size_t f = 0; f < active.size(); ++f) {
        SCOPED_TRACE(f);
        if (f < 100 || f >= 202) {  // the 25 ms analysis window still holds tone in frames 200 and 201
            EXPECT_LT(active[f], 0.5F);
        } else if (f < 200) {
            EXPECT_GT(active[f], 0.5F);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_GE(rows[i], 0.0F);
        EXPECT_LE(rows[i], 1.0F);
    }
}

TEST_F(VocalithTest, LetsTheNoiseFloorRiseToASteadyLouderNoise) {
    // The jump from 0.001 to 0.05 is 34 dB. At 10 dB per second the floor needs about 3.4 s to
    // cover it, well within the 5 s of louder noise.
    std::ofstream(settings_path) << "vocalith-settings 1\nfloor_rise_db_per_second 10\nhangover_seconds 0\n";
    const auto diarizer_handle = diarizer();
    const auto active =
        activity(rows_of(diarizer_handle.get(),
                         joined({tone_over_noise(1.0, 0.001, 0.0), tone_over_noise(5.0, 0.05, 0.0)}), 16000));
    EXPECT_GT(active[100], 0.5F);    // a sudden rise of 34 dB counts as activity at first
    EXPECT_LT(active.back(), 0.5F);  // until the floor has caught up with the steady noise
}

// A vowel-like voice: harmonics of f0 shaped by two formants, in syllables of 0.25 s.
std::vector<float> voice(double seconds, double f0, double formant1, double formant2, std::uint32_t seed) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        double value = 0.0;
        // Stops below 7000 Hz, which keeps the harmonics under the 8000 Hz limit of 16 kHz
        // sampling. A pitch of 110 gives 63 of them, one of 230 gives 30.
        for (double harmonic = f0; harmonic < 7000.0; harmonic += f0) {
            const double gain = 1.0 / (1.0 + std::pow((harmonic - formant1) / 150.0, 2)) +
                                0.5 / (1.0 + std::pow((harmonic - formant2) / 200.0, 2));
            value += gain * std::sin(2.0 * pi * harmonic * t);
        }
        state = state * 1664525U + 1013904223U;
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.002;
        // The loudness swings between 0.2 and 1.0 four times a second, so a syllable gets quiet
        // but does not fall silent within a turn.
        samples[i] = static_cast<float>(0.1 * value * (0.6 + 0.4 * std::sin(2.0 * pi * 4.0 * t)) + noise);
    }
    return samples;
}

// An even number, so that both voices get six turns.
constexpr std::size_t turns = 12;

// Two voices taking turns of the given length with 0.7 s of silence between them.
std::vector<float> two_voices_talking(double turn_seconds) {
    const auto silence = tone_over_noise(0.7, 0.001, 0.0);
    std::vector<float> samples;
    for (std::size_t turn = 0; turn < turns; ++turn) {
        const auto speech =
            turn % 2 == 0 ? voice(turn_seconds, 110.0, 500.0, 1500.0, 3) : voice(turn_seconds, 230.0, 850.0, 2600.0, 5);
        samples.insert(samples.end(), speech.begin(), speech.end());
        samples.insert(samples.end(), silence.begin(), silence.end());
    }
    return samples;
}

// The slot of the middle frame of each turn of two_voices_talking.
std::vector<std::size_t> turn_slots(const std::vector<float>& rows, double turn_seconds) {
    // One turn and its silence take turn_frames + 70 rows. For turns of 8 s the middle of turn 1
    // is row 870 + 400 = 1270, far from both edges.
    const auto turn_frames = static_cast<std::size_t>(turn_seconds * 100);
    std::vector<std::size_t> slots;
    for (std::size_t turn = 0; turn < turns; ++turn) {
        const auto row = rows.begin() + static_cast<std::ptrdiff_t>((turn * (turn_frames + 70) + turn_frames / 2) * 8);
        slots.push_back(static_cast<std::size_t>(std::max_element(row, row + 8) - row));
    }
    return slots;
}

TEST_F(VocalithTest, SplitsASlotThatHoldsTwoVoices) {
    // A threshold so high that the clustering puts both voices in one slot; only the split test
    // can tell them apart.
    const std::string settings = "vocalith-settings 1\nmin_speaker_seconds 2\ncluster_threshold 100\n";
    const auto samples = two_voices_talking(8.0);
    std::ofstream(settings_path) << settings << "split_ratio 0\n";
    // The temporary diarizer lives until the end of this statement, so it is gone before the file
    // is rewritten for the second run.
    EXPECT_EQ(turn_slots(rows_of(diarizer().get(), samples, 16000), 8.0), std::vector<std::size_t>(turns, 0));

    std::ofstream(settings_path) << settings;
    const auto slots = turn_slots(rows_of(diarizer().get(), samples, 16000), 8.0);
    // Only the pattern is fixed, not the slot numbers: the first two turns differ, and each later
    // one matches the turn of the same voice.
    EXPECT_NE(slots[0], slots[1]);
    for (std::size_t turn = 2; turn < slots.size(); ++turn) {
        SCOPED_TRACE(turn);
        EXPECT_EQ(slots[turn], slots[turn % 2]);
    }
}

TEST_F(VocalithTest, GivesTheSameRowsForEveryWayOfSplittingTheSamples) {
    auto samples = two_voices_talking(2.3);
    samples.resize(samples.size() + 77);  // a trailing part of a frame

    // Blocks of 10 s, so that 36 s of two alternating voices span four of them. Without the speaker
    // projection (learned from speech, it brings these two buzzes within one cluster) the
    // clustering parts them; with the high threshold they part only by splits (made easy here),
    // whose slot memories carry from block to block.
    for (const char* extra : {"speaker_projection 0\n", "speaker_projection 0\nwhitening_strength 0.5\n",
                              "cluster_threshold 100\nsplit_ratio 2\n"}) {
        SCOPED_TRACE(extra);
        std::ofstream(settings_path) << "vocalith-settings 1\nblock_seconds 10\nmin_speaker_seconds 2\n" << extra;
        const auto diarizer_handle = diarizer();
        // The reference run takes 576077 samples in two pushes, the first of them 27.2 s long and
        // so longer than two blocks.
        const auto rows = rows_of(diarizer_handle.get(), samples, 435200);
        std::vector<bool> slot_used(8, false);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            slot_used[i % 8] = slot_used[i % 8] || rows[i] > 0.5F;
        }
        // Without speech in both slots, equal rows would prove little: output that is silent or
        // puts everything in one slot could match as well.
        EXPECT_TRUE(slot_used[0]);
        EXPECT_TRUE(slot_used[1]);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{160}, std::size_t{1000}}) {
            SCOPED_TRACE(piece);
            // The values are compared exactly, without tolerance. The streams share one diarizer
            // in turn, so nothing from an earlier stream may alter a later one's rows either.
            EXPECT_EQ(rows_of(diarizer_handle.get(), samples, piece), rows);
        }
    }
}

}  // namespace

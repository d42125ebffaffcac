/*
 * Checks how ProbabilityTurns makes speaker turns out of rows of probabilities, one value per slot
 * and frame. Rows builds the table, window() cuts a span of frames from it, append() takes the
 * span with its first and end frame, and finish() returns the turns. Expected times are frame
 * numbers divided by 100, so frame 12 is 0.12, and a turn's end is the first frame after it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "diarization/failure.h"
#include "diarization/probability_turns.h"

namespace halvora::diarization {

// Times are compared exactly, without a tolerance. This operator and PrintTo stand outside the
// unnamed namespace, in that of Turn, so that GoogleTest finds them by argument-dependent lookup.
bool operator==(const Turn& a, const Turn& b) {
    return a.start == b.start && a.end == b.end && a.speaker == b.speaker;
}

void PrintTo(const Turn& turn, std::ostream* out) {
    *out << "{" << turn.start << ", " << turn.end << ", " << turn.speaker << "}";
}

namespace {

constexpr int slots = ProbabilityTurns::speaker_count;

// Probability rows of frames [0, frames): every value starts at 0.
class Rows {
public:
    explicit Rows(long frames) : values_(static_cast<std::size_t>(frames) * slots, 0.0F) {}

    // Fills frames from up to but not including to. Both overloads return the object, so a table
    // entry can chain several calls.
    Rows& set(int slot, long from, long to, float value) {
        for (long frame = from; frame < to; ++frame) {
            at(frame, slot) = value;
        }
        return *this;
    }
    // Writes one value per frame, starting at frame: set(3, 10, {0.6F, 0.5F}) sets frames 10 and
    // 11 of slot 3.
    Rows& set(int slot, long frame, std::vector<float> sequence) {
        for (const float value : sequence) {
            at(frame++, slot) = value;
        }
        return *this;
    }
    // Values lie row by row, as append() expects them: slot 3 of frame 2 is at index 2 * slots +
    // 3.
    float& at(long frame, int slot) { return values_[static_cast<std::size_t>(frame * slots + slot)]; }

    // The rows of frames [first, end).
    std::span<const float> window(long first, long end) const {
        // The span points into values_, so it shows later changes made through at() and must not
        // outlive the Rows object.
        return std::span<const float>{values_}.subspan(static_cast<std::size_t>(first * slots),
                                                       static_cast<std::size_t>((end - first) * slots));
    }
    long frames() const { return static_cast<long>(values_.size()) / slots; }

private:
    std::vector<float> values_;
};

std::vector<Turn> turns_of(const Rows& rows) {
    ProbabilityTurns turns;
    turns.append(rows.window(0, rows.frames()), 0, rows.frames());
    return turns.finish();
}

struct Case {
    const char* name;
    Rows rows;
    std::vector<Turn> expected;
};

TEST(ProbabilityTurnsTest, ThresholdsEachSlotAndSortsTheTurns) {
    // A turn opens above 0.5 and closes below it, so exactly 0.5 changes nothing. With 0.6, 0.5,
    // 0.5, 0.4 from frame 10, the turn opens at 10, holds through 11 and 12 and closes at 13,
    // giving 0.10 to 0.13. The results are ordered by start, then end, then slot.
    const std::vector<Case> cases{
        {"all at or below 0.5", Rows(50).set(0, 0, 50, 0.5F).set(4, 0, 50, 0.3F), {}},
        {"one turn from the first frame", Rows(150).set(0, 0, 100, 0.9F).set(0, 100, 150, 0.1F), {{0.0, 1.0, 0}}},
        {"0.5 keeps a turn open", Rows(20).set(3, 10, {0.6F, 0.5F, 0.5F, 0.4F}), {{0.10, 0.13, 3}}},
        {"0.5 never opens one", Rows(500).set(2, 0, 500, 0.5F), {}},
        {"open until the end", Rows(500).set(2, 5, 500, 0.51F), {{0.05, 5.0, 2}}},
        {"no merging of short gaps", Rows(6).set(1, 0, {0.9F, 0.1F, 0.9F, 0.1F}), {{0.0, 0.01, 1}, {0.02, 0.03, 1}}},
        {"0 and 1 are valid", Rows(4).set(7, 0, {1.0F, 1.0F, 0.0F, 0.0F}), {{0.0, 0.02, 7}}},
        {"same frames on two slots: by slot",
         Rows(30).set(5, 10, 20, 0.8F).set(2, 10, 20, 0.8F),
         {{0.10, 0.20, 2}, {0.10, 0.20, 5}}},
        {"earlier start first, whatever the slot",
         Rows(30).set(0, 12, 20, 0.8F).set(6, 3, 25, 0.8F),
         {{0.03, 0.25, 6}, {0.12, 0.20, 0}}},
        {"same start: shorter first",
         Rows(30).set(1, 4, 30, 0.8F).set(3, 4, 9, 0.8F),
         {{0.04, 0.09, 3}, {0.04, 0.30, 1}}},
        {"overlapping slots, each on its own",
         Rows(40).set(0, 0, 20, 0.7F).set(1, 10, 30, 0.7F).set(0, 25, 40, 0.7F),
         {{0.0, 0.20, 0}, {0.10, 0.30, 1}, {0.25, 0.40, 0}}},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(turns_of(test_case.rows), test_case.expected);
    }
}

TEST(ProbabilityTurnsTest, ConsumesOnlyNewRowsOfOverlappingWindows) {
    Rows rows(300);
    rows.set(0, 50, 150, 0.9F).set(4, 120, 260, 0.7F);
    ProbabilityTurns turns;
    turns.append(rows.window(0, 100), 0, 100);
    EXPECT_EQ(turns.next_frame(), 100);

    // Both frames lie below 100 and were consumed by the first window. The 7.0 must not be
    // refused, and the 0.0 must not split the turn of slot 0, which still runs from 0.50 to 1.50.
    rows.at(80, 2) = 7.0F;  // repeated rows are neither checked nor used
    rows.at(90, 0) = 0.0F;
    turns.append(rows.window(60, 200), 60, 200);
    turns.append(rows.window(200, 200), 200, 200);  // nothing new
    turns.append(rows.window(150, 200), 150, 200);  // nothing new either
    EXPECT_EQ(turns.next_frame(), 200);
    // Only frame 199 is repeated here. The turn of slot 4, open since frame 120, must carry on
    // across the windows until 260.
    turns.append(rows.window(199, 300), 199, 300);

    EXPECT_EQ(turns.finish(), (std::vector<Turn>{{0.50, 1.50, 0}, {1.20, 2.60, 4}}));
    // finish() hands over the turns but leaves the count of consumed frames as it was.
    EXPECT_EQ(turns.next_frame(), 300);
    EXPECT_TRUE(turns.finish().empty());
}

TEST(ProbabilityTurnsTest, FinishClosesOpenTurnsAtTheConsumedFrame) {
    Rows rows(10);
    rows.set(6, 3, 10, 0.9F);
    ProbabilityTurns turns;
    turns.append(rows.window(0, 7), 0, 7);
    // Slot 6 is active up to frame 9, but only frames 0 to 6 were appended, so the turn ends at
    // 0.07 and not at 0.10.
    EXPECT_EQ(turns.finish(), (std::vector<Turn>{{0.03, 0.07, 6}}));
}

// Returns the Failure that append() throws, or nullopt when it accepts the window. Other
// exceptions pass through and fail the test.
std::optional<Failure> append_failure(ProbabilityTurns& turns, std::span<const float> values, long first, long end) {
    try {
        turns.append(values, first, end);
    } catch (Failure failure) {
        return failure;
    }
    return std::nullopt;
}

TEST(ProbabilityTurnsTest, RefusesInconsistentWindows) {
    const Rows rows(40);
    struct Window {
        const char* name;
        std::span<const float> values;
        long first;
        long end;
    };
    // Each window comes after frames 0 to 19 were consumed, so it has to include or touch frame 20
    // without a gap. The window from -1 to 29 has the right 30 rows, which leaves its start as the
    // only error. Ten rows of eight slots make 80 values, so 79 is one too few.
    const std::vector<Window> windows{
        {"starts after the consumed frames", rows.window(21, 30), 21, 30},
        {"ends before the consumed frames", rows.window(10, 19), 10, 19},
        {"negative first frame", rows.window(0, 30), -1, 29},
        {"one value too few", rows.window(20, 30).first(79), 20, 30},
        {"one row too many", rows.window(20, 31), 20, 30},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.name);
        ProbabilityTurns turns;
        turns.append(rows.window(0, 20), 0, 20);
        EXPECT_EQ(append_failure(turns, window.values, window.first, window.end), Failure::inference_failed);
    }
}

TEST(ProbabilityTurnsTest, RefusesValuesOutsideZeroToOne) {
    // The first two values lie just outside the range. NaN needs its own case because every
    // ordered comparison with it is false, so a test for "below 0 or above 1" would let it
    // through.
    const std::vector<float> bad_values{-0.0001F, 1.0001F, std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity()};
    for (const float bad : bad_values) {
        SCOPED_TRACE(bad);
        Rows rows(10);
        rows.at(7, 5) = bad;
        ProbabilityTurns turns;
        EXPECT_EQ(append_failure(turns, rows.window(0, 10), 0, 10), Failure::inference_failed);
    }
}

}  // namespace
}  // namespace halvora::diarization

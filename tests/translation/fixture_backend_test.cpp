/*
 * Drives the fixture backend through a recorder that replaces its sleep function and listens to
 * its progress, so delays and cancellation are checked as exact lists of calls instead of by
 * waiting. A test sets up the recorder, takes a backend from it, translates with that recorder's
 * progress callback and stop token, and then inspects what was collected. The token has to come
 * from the same recorder, because its sleep callback is what requests a stop in the middle of a
 * run. The last two tests stand apart: one times the real sleep, the other checks the llama.cpp
 * factory.
 */
#include "translation/fixture_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <utility>
#include <vector>

namespace halvora {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using Progress = std::pair<std::size_t, std::size_t>;

TranslationRequest request_with(std::vector<TranslationGroup> groups) {
    return TranslationRequest{"r", "en", "de", std::move(groups)};
}

// The negative id and the empty text are deliberate edge cases: ids must come back unchanged, and
// an empty group still counts towards the total of 3.
const TranslationRequest three_groups = request_with({{1, "Hello"}, {-7, ""}, {3, "x"}});

// Records every sleep and every progress call; can request a stop after a given number of sleeps.
struct Recorder {
    std::vector<milliseconds> sleeps;
    std::vector<Progress> progress_calls;
    std::stop_source stop;
    // Zero means that sleeping never requests a stop.
    std::size_t stop_after_sleeps = 0;

    // The sleep callback captures this, so the recorder must stay in place and outlive the
    // backend.
    FixtureBackend backend(FixtureOptions options) {
        return FixtureBackend(options, [this](milliseconds duration) {
            sleeps.push_back(duration);
            // The sleep is recorded before this check, so the one that triggers the stop is
            // counted: with a value of 1, sleeps holds one entry when the stop is requested.
            if (stop_after_sleeps != 0 && sleeps.size() == stop_after_sleeps) {
                stop.request_stop();
            }
        });
    }
    ProgressCallback progress() {
        return [this](std::size_t completed, std::size_t total) { progress_calls.emplace_back(completed, total); };
    }
};

// Turns groups into pairs, which gmock can compare and print without any operators on
// TranslationGroup.
std::vector<std::pair<std::int64_t, std::string>> flatten(const std::vector<TranslationGroup>& groups) {
    std::vector<std::pair<std::int64_t, std::string>> result;
    for (const TranslationGroup& group : groups) {
        result.emplace_back(group.id, group.text);
    }
    return result;
}

TEST(FixtureBackend, EchoesEveryGroupBehindTheTargetLanguageTag) {
    Recorder recorder;
    const auto groups = recorder.backend({}).translate(three_groups, recorder.progress(), recorder.stop.get_token());
    EXPECT_THAT(flatten(groups), ElementsAre(std::pair<std::int64_t, std::string>{1, "[de] Hello"},
                                             std::pair<std::int64_t, std::string>{-7, "[de] "},
                                             std::pair<std::int64_t, std::string>{3, "[de] x"}));
    // Progress starts with a call for zero finished groups and then follows each group, so three
    // groups give four calls.
    EXPECT_THAT(recorder.progress_calls, ElementsAre(Progress{0, 3}, Progress{1, 3}, Progress{2, 3}, Progress{3, 3}));
    EXPECT_TRUE(recorder.sleeps.empty());
}

TEST(FixtureBackend, SleepsTheDelayInSlicesOfAtMostTenMilliseconds) {
    Recorder recorder;
    recorder.backend({.delay_ms = 25}).translate(three_groups, recorder.progress(), recorder.stop.get_token());
    const milliseconds ten{10};
    const milliseconds five{5};
    // Each group waits on its own: 25 ms becomes 10 + 10 + 5, and three groups make nine sleeps.
    // The short slice comes last.
    EXPECT_THAT(recorder.sleeps, ElementsAre(ten, ten, five, ten, ten, five, ten, ten, five));
    EXPECT_THAT(recorder.progress_calls, ElementsAre(Progress{0, 3}, Progress{1, 3}, Progress{2, 3}, Progress{3, 3}));
}

TEST(FixtureBackend, FailsAtOnceWithoutProgress) {
    // The empty request is included to show that the failure setting wins over the early finish
    // for requests without groups.
    for (const TranslationRequest& request : {three_groups, request_with({})}) {
        Recorder recorder;
        try {
            recorder.backend({.fail = true}).translate(request, recorder.progress(), recorder.stop.get_token());
            // Reached only if nothing was thrown; without it a backend that returned normally
            // could pass on the empty progress list alone.
            ADD_FAILURE() << "translate returned";
        } catch (const TranslationFailed& failure) {
            EXPECT_EQ(failure.reason, TranslationFailureReason::fixture_failure);
        }
        EXPECT_TRUE(recorder.progress_calls.empty());
    }
}

TEST(FixtureBackend, RequestWithoutGroupsReportsZeroOfZeroWhateverTheSettings) {
    Recorder recorder;
    // The stop, the delay and the hold are all in force, yet with no group to work on none of them
    // takes effect and the single call reports 0 of 0.
    recorder.stop.request_stop();
    const auto groups = recorder.backend({.delay_ms = 100, .hold_until_cancel = true})
                            .translate(request_with({}), recorder.progress(), recorder.stop.get_token());
    EXPECT_TRUE(groups.empty());
    EXPECT_THAT(recorder.progress_calls, ElementsAre(Progress{0, 0}));
}

TEST(FixtureBackend, StopDuringTheFirstDelayCancelsAtTheNextSlice) {
    Recorder recorder;
    // A delay of 25 ms would take three slices. The stop arrives during the first, so the second
    // never starts and no group is reported as finished.
    recorder.stop_after_sleeps = 1;
    EXPECT_THROW(recorder.backend({.delay_ms = 25})
                     .translate(three_groups, recorder.progress(), recorder.stop.get_token()),
                 TranslationCancelled);
    EXPECT_EQ(recorder.sleeps.size(), 1u);
    EXPECT_THAT(recorder.progress_calls, ElementsAre(Progress{0, 3}));
}

TEST(FixtureBackend, StopBeforeTheCallCancelsAfterTheFirstProgress) {
    Recorder recorder;
    // Even with the stop already requested, the call for 0 of 3 is made before cancellation is
    // noticed.
    recorder.stop.request_stop();
    EXPECT_THROW(recorder.backend({}).translate(three_groups, recorder.progress(), recorder.stop.get_token()),
                 TranslationCancelled);
    EXPECT_THAT(recorder.progress_calls, ElementsAre(Progress{0, 3}));
}

TEST(FixtureBackend, IgnoringCancellationRunsToTheEnd) {
    Recorder recorder;
    // The stop falls in the first group's only slice. Three sleeps afterwards show that the
    // remaining groups still run with their full delay.
    recorder.stop_after_sleeps = 1;
    const auto groups = recorder.backend({.delay_ms = 10, .ignore_cancellation = true})
                            .translate(three_groups, recorder.progress(), recorder.stop.get_token());
    EXPECT_EQ(groups.size(), 3u);
    EXPECT_EQ(recorder.sleeps.size(), 3u);
}

// The hold begins after the first group only if more groups follow. Nothing requests a stop here,
// so a hold after a lone group would never end.
TEST(FixtureBackend, HoldWithOneGroupCompletes) {
    Recorder recorder;
    const auto groups = recorder.backend({.hold_until_cancel = true})
                            .translate(request_with({{5, "a"}}), recorder.progress(), recorder.stop.get_token());
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_TRUE(recorder.sleeps.empty());
}

TEST(FixtureBackend, HoldPollsAfterTheFirstGroupUntilStopEvenWhenIgnoringCancellation) {
    for (const bool ignore : {false, true}) {
        Recorder recorder;
        // No delay is set, so all three sleeps are polls of the hold itself, and the third one
        // requests the stop that ends it. The hold must heed the stop even when cancellation is
        // ignored, or the second pass would loop forever.
        recorder.stop_after_sleeps = 3;
        EXPECT_THROW(recorder.backend({.ignore_cancellation = ignore, .hold_until_cancel = true})
                         .translate(three_groups, recorder.progress(), recorder.stop.get_token()),
                     TranslationCancelled);
        EXPECT_THAT(recorder.sleeps, ElementsAre(milliseconds{10}, milliseconds{10}, milliseconds{10}));
        EXPECT_THAT(recorder.progress_calls, ElementsAre(Progress{0, 3}, Progress{1, 3}));
    }
}

TEST(FixtureBackend, RealSleepLastsAtLeastTheRequestedTime) {
    const auto start = std::chrono::steady_clock::now();
    sleep_fully(milliseconds{3});
    // Only the lower bound is checked, since the scheduler may wake the thread later than asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds{3});
}

TEST(LlamaCppBackend, AlwaysFailsAsUnavailable) {
    try {
        // The exception comes from the factory call itself, so a caller never gets a backend to
        // translate with.
        create_llama_cpp_backend(LlamaCppBackendOptions{"model", "cpu", {{"en", "eng"}}, {}, "{input}"});
        ADD_FAILURE() << "the factory returned";
    } catch (const TranslationFailed& failure) {
        EXPECT_EQ(failure.reason, TranslationFailureReason::engine_unavailable);
    }
}

}  // namespace
}  // namespace halvora

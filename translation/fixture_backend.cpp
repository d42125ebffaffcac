/*
 * Echoes a request's groups in order, reporting progress once before the first group and again
 * after each one. Each group passes the optional hold, then the delay, then a last stop check
 * before its text is built. Cancellation leaves translate as an exception, so a partial result is
 * never returned.
 */
#include "translation/fixture_backend.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace halvora {

void sleep_fully(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    // 1234 ms becomes 1 s and 234,000,000 ns; nanosleep rejects a nanosecond part of a billion or
    // more.
    timespec remaining{static_cast<time_t>(count / 1000), static_cast<long>((count % 1000) * 1'000'000)};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {}
}

FixtureBackend::FixtureBackend(FixtureOptions options) : FixtureBackend(options, sleep_fully) {}

FixtureBackend::FixtureBackend(FixtureOptions options, FixtureSleep sleep)
    : options_(options), sleep_(std::move(sleep)) {}

std::vector<TranslationGroup> FixtureBackend::translate(const TranslationRequest& request,
                                                        const ProgressCallback& progress, std::stop_token stop) const {
    if (options_.fail) {
        throw TranslationFailed{TranslationFailureReason::fixture_failure};
    }
    const std::size_t total = request.groups.size();
    std::vector<TranslationGroup> result;
    result.reserve(total);
    progress(0, total);
    for (const TranslationGroup& group : request.groups) {
        // The first group is let through, so a hold begins with one group already reported. A
        // request with a single group never holds.
        if (!result.empty() && options_.hold_until_cancel) {
            hold(stop);
        }
        delay(stop);
        // With a delay of 0 the loop in delay checks nothing, so this call is what notices the
        // stop. It also catches one that arrives during the last slice.
        check_stop(stop);
        std::string text;
        text.reserve(request.target_language.size() + group.text.size() + 3);
        text.append("[").append(request.target_language).append("] ").append(group.text);
        result.push_back(TranslationGroup{group.id, std::move(text)});
        progress(result.size(), total);
    }
    return result;
}

// Holding always watches the stop token, even when cancellation is otherwise ignored.
void FixtureBackend::hold(const std::stop_token& stop) const {
    while (!stop.stop_requested()) {
        sleep_(poll_interval);
    }
    throw TranslationCancelled{};
}

void FixtureBackend::delay(const std::stop_token& stop) const {
    std::int64_t remaining = options_.delay_ms;
    while (remaining >= 1) {
        check_stop(stop);
        // A delay of 25 sleeps 10, 10 and 5 ms, with a stop check before each slice.
        const std::int64_t slice = std::min<std::int64_t>(remaining, poll_interval.count());
        sleep_(std::chrono::milliseconds{slice});
        remaining -= slice;
    }
}

void FixtureBackend::check_stop(const std::stop_token& stop) const {
    if (!options_.ignore_cancellation && stop.stop_requested()) {
        throw TranslationCancelled{};
    }
}

}  // namespace halvora

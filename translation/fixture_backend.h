#pragma once

#include <chrono>
#include <functional>

#include "translation/translation_backend.h"

namespace halvora {

// Sleeps for the whole given time. The fixture backend never asks for more than poll_interval at once.
using FixtureSleep = std::function<void(std::chrono::milliseconds)>;

// Sleeps with nanosleep, resuming with the unslept remainder after a signal.
void sleep_fully(std::chrono::milliseconds duration);

// A scripted backend that needs no model: echoes every group behind a tag naming the target
// language ("[de] Hello"), with optional per-group delays, holding, failure and ignored cancellation.
class FixtureBackend final : public TranslationBackend {
public:
    static constexpr std::chrono::milliseconds poll_interval{10};

    explicit FixtureBackend(FixtureOptions options);
    // The same backend with another way of sleeping, so that its timing can be observed.
    FixtureBackend(FixtureOptions options, FixtureSleep sleep);

    std::vector<TranslationGroup> translate(const TranslationRequest& request, const ProgressCallback& progress,
                                            std::stop_token stop) const override;

private:
    void hold(const std::stop_token& stop) const;
    void delay(const std::stop_token& stop) const;
    void check_stop(const std::stop_token& stop) const;

    FixtureOptions options_;
    FixtureSleep sleep_;
};

}  // namespace halvora

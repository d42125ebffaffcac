/*
 * Parts a speaker slot that holds two voices, and renumbers the slots that such splits create. A
 * split projects each window onto the direction of widest spread, cuts that line in two and lets
 * the remembered windows decide which side keeps the slot. The numbering works on labels alone and
 * can still reject the outcome. Both steps report a refusal as an empty optional and change none
 * of their inputs.
 */
#include "two_voice_split.h"

#include <algorithm>

#include "frame_layout.h"
#include "speaker_split.h"

namespace halvora::vocalith {
namespace {

constexpr int most_two_means_iterations = 20;

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> close_pairs(std::span<const std::size_t> window_index,
                                                             std::size_t gap) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Since window_index ascends, later never has to move back, and one pass finds all pairs.
    // Indices 0, 1, 2, 4 with a gap of 2 give (0, 2) and (2, 3): index 1 would need a 3, which is
    // absent.
    for (std::size_t m = 0, later = 0; m < window_index.size(); ++m) {
        while (later < window_index.size() && window_index[later] < window_index[m] + gap) {
            ++later;
        }
        if (later < window_index.size() && window_index[later] == window_index[m] + gap) {
            pairs.emplace_back(m, later);
        }
    }
    return pairs;
}

// Positions 0, 1, 10 start with a cut at 3.67; the side means 0.5 and 10 move it to 5.25, where it
// stays.
double two_means_cut(std::span<const double> positions) {
    double cut = 0.0;
    for (const double x : positions) {
        cut += x / static_cast<double>(positions.size());
    }
    for (int iteration = 0; iteration < most_two_means_iterations; ++iteration) {
        double low = 0.0, high = 0.0, lows = 0.0, highs = 0.0;
        for (const double x : positions) {
            (x < cut ? low : high) += x;
            (x < cut ? lows : highs) += 1.0;
        }
        // With no position on one side, as when all are equal, its mean would be 0 / 0, so the
        // last cut stands.
        if (lows == 0.0 || highs == 0.0) {
            break;
        }
        cut = (low / lows + high / highs) / 2.0;
    }
    return cut;
}

std::optional<SlotSplit> split_two_voices(std::span<const Embedding> windows, std::span<const std::size_t> window_index,
                                          std::span<const Embedding> remembered, double split_ratio,
                                          std::size_t min_windows) {
    const auto pairs = close_pairs(window_index, same_speaker_gap);
    const auto spread = widest_spread(windows, pairs);
    if (!spread || spread->ratio < split_ratio) {
        return std::nullopt;
    }
    // The dot product with the spread direction puts block windows and remembered windows on the
    // same line, so one cut serves both.
    auto along = [&](const Embedding& e) {
        double sum = 0.0;
        for (std::size_t d = 0; d < embedding_size; ++d) {
            sum += static_cast<double>(e[d]) * static_cast<double>(spread->direction[d]);
        }
        return sum;
    };
    std::vector<double> positions;
    for (const auto& w : windows) {
        positions.push_back(along(w));
    }
    const double cut = two_means_cut(positions);
    double memory_high = 0.0;
    for (const auto& e : remembered) {
        memory_high += along(e) >= cut ? 1.0 : -1.0;
    }
    // Each remembered window casts one vote for its side, and a tie leaves the slot with the low
    // side.
    const bool keep_high = remembered.empty() ? positions.front() >= cut : memory_high > 0.0;
    SlotSplit split;
    for (const double x : positions) {
        split.moved.push_back((x >= cut) != keep_high);
    }
    const auto moved = static_cast<std::size_t>(std::count(split.moved.begin(), split.moved.end(), true));
    if (moved < min_windows || windows.size() - moved < min_windows) {
        return std::nullopt;
    }
    for (const auto& e : remembered) {
        ((along(e) >= cut) == keep_high ? split.kept : split.gone).push_back(e);
    }
    return split;
}

// Labels index the tables unchecked, so each must lie from 0 to speaker_slots - 1. With
// known_slots 2, the labels 0, 3, 2, 3 turn slot 3 into 2 and slot 2 into 3. Slots below
// known_slots stay at -1 even when labels use them.
std::optional<SplitNumbering> number_split_slots(std::span<const int> labels, std::size_t known_slots,
                                                 std::size_t memory_slots, std::size_t min_windows) {
    SplitNumbering numbering{std::vector<int>(speaker_slots, -1), 0};
    std::vector<std::size_t> counts(speaker_slots, 0);
    int next_slot = static_cast<int>(known_slots);
    for (const int label : labels) {
        ++counts[static_cast<std::size_t>(label)];
        if (label >= static_cast<int>(known_slots) && numbering.renumbered[static_cast<std::size_t>(label)] < 0) {
            numbering.renumbered[static_cast<std::size_t>(label)] = next_slot++;
        }
    }
    numbering.slot_count = std::max(static_cast<std::size_t>(next_slot), memory_slots);
    // The counts go by the old numbers. If the labels use new slots 2 and 4 but not 3, slot_count
    // is 4 and the empty slot 3 fails any min_windows above zero, so a gap in the numbers is
    // refused too.
    for (std::size_t slot = known_slots; slot < numbering.slot_count; ++slot) {
        if (counts[slot] < min_windows) {
            return std::nullopt;
        }
    }
    return numbering;
}

}  // namespace halvora::vocalith

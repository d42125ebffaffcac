/*
 * Turns settings text into a DetectorSettings, or into nothing at the first thing that does not
 * fit. The text is cut into trimmed lines that are views into it; each line after the header is
 * looked up in one table of names, fields and ranges, and its value is written through a member
 * pointer. Rules that tie fields together are checked once all lines are in. Loading from a path
 * gathers the bytes up to a size limit and hands them to the same parser.
 */
#include "detector_settings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace halvora::vocalith {
namespace {

constexpr std::size_t longest_settings_file = 64 * 1024;
constexpr std::string_view header_line = "vocalith-settings 1";

struct Key {
    std::string_view name;
    double DetectorSettings::*field;
    double lowest;
    double highest;
};

// Both bounds are allowed values. A new field needs a row here, and a larger array size, before a
// file can set it; without the row its name is refused as unknown.
constexpr std::array<Key, 23> keys{{
    {"margin_db", &DetectorSettings::margin_db, 0.0, 60.0},
    {"slope_db", &DetectorSettings::slope_db, 0.01, 30.0},
    {"min_level_db", &DetectorSettings::min_level_db, -140.0, 0.0},
    {"floor_rise_db_per_second", &DetectorSettings::floor_rise_db_per_second, 0.0, 100.0},
    {"hangover_seconds", &DetectorSettings::hangover_seconds, 0.0, 10.0},
    {"extend_margin_db", &DetectorSettings::extend_margin_db, 0.0, 60.0},
    {"bridge_seconds", &DetectorSettings::bridge_seconds, 0.0, 2.0},
    {"embedding_seconds", &DetectorSettings::embedding_seconds, 0.1, 10.0},
    {"embedding_step_seconds", &DetectorSettings::embedding_step_seconds, 0.01, 2.0},
    {"min_speech_seconds", &DetectorSettings::min_speech_seconds, 0.01, 10.0},
    {"spread_weight", &DetectorSettings::spread_weight, 0.0, 10.0},
    {"pitch_weight", &DetectorSettings::pitch_weight, 0.0, 100.0},
    {"speaker_projection", &DetectorSettings::speaker_projection, 0.0, 2.0},
    {"block_seconds", &DetectorSettings::block_seconds, 10.0, 600.0},
    {"cluster_threshold", &DetectorSettings::cluster_threshold, 0.0, 100.0},
    {"threshold_spread_factor", &DetectorSettings::threshold_spread_factor, 0.0, 100.0},
    {"count_max_slots", &DetectorSettings::count_max_slots, 0.0, 8.0},
    {"min_speaker_seconds", &DetectorSettings::min_speaker_seconds, 0.0, 600.0},
    {"switch_penalty", &DetectorSettings::switch_penalty, 0.0, 1000.0},
    {"slot_memory_windows", &DetectorSettings::slot_memory_windows, 1.0, 1024.0},
    {"split_ratio", &DetectorSettings::split_ratio, 0.0, 1000.0},
    {"merge_ratio", &DetectorSettings::merge_ratio, 0.0, 100.0},
    {"whitening_strength", &DetectorSettings::whitening_strength, 0.0, 1.0},
}};

// A carriage return counts as blank, so lines ending in CR LF parse like those ending in LF.
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The meaningful lines: comments stripped, blank lines dropped.
std::vector<std::string_view> content_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        line = trim(line.substr(0, line.find('#')));
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::optional<double> parse_number(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the text: "9dB" stops at the 'd' and is refused. from_chars also reads
    // "inf" and "nan", which isfinite turns away.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<DetectorSettings> parse_detector_settings(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto lines = content_lines(text);
    if (lines.empty() || lines.front() != header_line) {
        return std::nullopt;
    }
    DetectorSettings settings;
    std::array<bool, keys.size()> seen{};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto blank = line.find_first_of(" \t");
        if (blank == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view name = line.substr(0, blank);
        const auto value = parse_number(trim(line.substr(blank)));
        std::size_t k = 0;
        while (k < keys.size() && keys[k].name != name) {
            ++k;
        }
        // The order matters: k is checked before it indexes seen and keys, and value before it is
        // dereferenced.
        if (k == keys.size() || seen[k] || !value || *value < keys[k].lowest || *value > keys[k].highest) {
            return std::nullopt;
        }
        seen[k] = true;
        settings.*(keys[k].field) = *value;
    }
    // These run on the final mix of given values and defaults, so embedding_seconds 0.4 on its own
    // is refused because min_speech_seconds stays at 0.5. The other three are whole numbers held
    // as doubles; DiarizationStream compares speaker_projection with 0.0 and 1.0 exactly.
    if (settings.min_speech_seconds > settings.embedding_seconds ||
        settings.slot_memory_windows != std::floor(settings.slot_memory_windows) ||
        settings.count_max_slots != std::floor(settings.count_max_slots) ||
        settings.speaker_projection != std::floor(settings.speaker_projection)) {
        return std::nullopt;
    }
    return settings;
}

std::optional<DetectorSettings> load_detector_settings(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 4096> piece{};
    // A short last piece makes read fail with gcount above 0, so its bytes are still appended and
    // the next read ends the loop. Checking the size per piece stops a huge file early; exactly
    // 65536 bytes still pass.
    while (file.read(piece.data(), piece.size()) || file.gcount() > 0) {
        text.append(piece.data(), static_cast<std::size_t>(file.gcount()));
        if (text.size() > longest_settings_file) {
            return std::nullopt;
        }
    }
    // Reaching the end sets only eofbit and failbit; badbit means a read error, after which the
    // text may be cut short.
    if (file.bad()) {
        return std::nullopt;
    }
    return parse_detector_settings(text);
}

}  // namespace halvora::vocalith

/*
 * Checks the text format of the detector settings through parse_detector_settings alone: one test
 * reads well-formed texts and compares the fields, the other feeds texts that must give no
 * settings at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detector_settings.h"

namespace halvora::vocalith {
namespace {

// The header line alone is a complete text; keys that are not given keep the defaults of
// DetectorSettings.
TEST(DetectorSettingsTest, ReadsTheHeaderAndNumericKeys) {
    const auto defaults = parse_detector_settings("vocalith-settings 1\n");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->margin_db, DetectorSettings{}.margin_db);

    // The layout varies on purpose: a comment and a blank line before the header, spaces and a
    // carriage return around it, a comment after a value, a tab as separator and no line feed at
    // the end. Equal embedding_seconds and min_speech_seconds are accepted, whereas 1 with 1.5 is
    // refused below.
    const auto settings = parse_detector_settings(
        "# detector\n\n  vocalith-settings 1  \r\nmargin_db 12.5 # louder\nslope_db\t3\nmin_level_db -70\n"
        "floor_rise_db_per_second 0\nhangover_seconds 0.5\nextend_margin_db 4\nbridge_seconds 0.3\nblock_seconds 60\ncluster_threshold 0.3\n"
        "slot_memory_windows 16\nembedding_seconds 2\nmin_speech_seconds 2\nsplit_ratio 3\nthreshold_spread_factor 2.5\n"
        "count_max_slots 6\nspeaker_projection 0\nmerge_ratio 1.5\nwhitening_strength 0.3");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->margin_db, 12.5);
    EXPECT_EQ(settings->slope_db, 3.0);
    EXPECT_EQ(settings->min_level_db, -70.0);
    EXPECT_EQ(settings->floor_rise_db_per_second, 0.0);
    EXPECT_EQ(settings->hangover_seconds, 0.5);
    EXPECT_EQ(settings->extend_margin_db, 4.0);
    EXPECT_EQ(settings->bridge_seconds, 0.3);
    EXPECT_EQ(settings->block_seconds, 60.0);
    EXPECT_EQ(settings->cluster_threshold, 0.3);
    EXPECT_EQ(settings->slot_memory_windows, 16.0);
    EXPECT_EQ(settings->embedding_seconds, 2.0);
    EXPECT_EQ(settings->min_speech_seconds, 2.0);
    EXPECT_EQ(settings->split_ratio, 3.0);
    EXPECT_EQ(settings->threshold_spread_factor, 2.5);
    EXPECT_EQ(settings->count_max_slots, 6.0);
    EXPECT_EQ(settings->speaker_projection, 0.0);
    EXPECT_EQ(settings->merge_ratio, 1.5);
    EXPECT_EQ(settings->whitening_strength, 0.3);
    // This key is absent from the text, so setting the others must leave it at its default.
    EXPECT_EQ(settings->switch_penalty, DetectorSettings{}.switch_penalty);
}

TEST(DetectorSettingsTest, RefusesMalformedText) {
    // The last text needs its explicit length: 20 characters and a null character make 21. Without
    // it the string would stop before the null and become the valid header-only text.
    const std::vector<std::string> texts{
        "",
        "# only a comment\n",
        "margin_db 9\n",
        "vocalith-settings 2\n",
        "vocalith-settings 1\nvocalith-settings 1\n",
        "vocalith-settings 1\nmargin 9\n",
        "vocalith-settings 1\nmargin_db\n",
        "vocalith-settings 1\nmargin_db nine\n",
        "vocalith-settings 1\nmargin_db 9 10\n",
        "vocalith-settings 1\nmargin_db nan\n",
        "vocalith-settings 1\nmargin_db 9\nmargin_db 9\n",
        "vocalith-settings 1\nslope_db 0\n",
        "vocalith-settings 1\nmin_level_db 3\n",
        "vocalith-settings 1\nblock_seconds 5\n",
        "vocalith-settings 1\nslot_memory_windows 2.5\n",
        "vocalith-settings 1\nslot_memory_windows 0\n",
        "vocalith-settings 1\ncount_max_slots 2.5\n",
        "vocalith-settings 1\ncount_max_slots 9\n",
        "vocalith-settings 1\ncluster_threshold -1\n",
        "vocalith-settings 1\nsplit_ratio -1\n",
        "vocalith-settings 1\nspeaker_projection 0.5\n",
        "vocalith-settings 1\nspeaker_projection 3\n",
        "vocalith-settings 1\nmerge_ratio -1\n",
        "vocalith-settings 1\nembedding_seconds 1\nmin_speech_seconds 1.5\n",
        std::string("vocalith-settings 1\n\0", 21),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // A refusal covers the whole text: a valid first margin_db is not kept when a second one
        // follows.
        EXPECT_FALSE(parse_detector_settings(text));
    }
}

}  // namespace
}  // namespace halvora::vocalith

#include "slot_memory.h"

#include <gtest/gtest.h>

#include <vector>

#include "embedding_fixtures.h"
#include "speaker_clustering.h"

namespace halvora::vocalith {
namespace {

using testing::flat_all;

TEST(SlotMemoryTest, KeepsTheMostRecentWindowsOfEverySlot) {
    SlotMemory memory(2);
    EXPECT_EQ(memory.slots(), 0U);
    memory.remember(flat_all({1.0, 2.0, 3.0}), std::vector<int>{0, 0, 2});
    EXPECT_EQ(memory.windows(), (SlotWindows{flat_all({1.0, 2.0}), {}, flat_all({3.0})}));
    memory.remember(flat_all({4.0, 5.0}), std::vector<int>{0, 1});
    EXPECT_EQ(memory.windows(), (SlotWindows{flat_all({2.0, 4.0}), flat_all({5.0}), flat_all({3.0})}));
}

TEST(SlotMemoryTest, TakesTheMemoriesOfSplitSlotsUnderTheirNewNumbers) {
    SlotMemory memory(8);
    memory.remember(flat_all({1.0, 2.0, 3.0}), std::vector<int>{0, 0, 0});
    // The split cut slot 0 in two: its windows 2 and 3 went to slot 2, which ends up as slot 1.
    const SlotWindows split{flat_all({1.0}), {}, flat_all({2.0, 3.0})};
    std::vector<int> renumbered(8, -1);
    renumbered[1] = 2;
    renumbered[2] = 1;
    memory.take_split(split, renumbered, 1, 3);
    EXPECT_EQ(memory.windows(), (SlotWindows{flat_all({1.0}), flat_all({2.0, 3.0}), {}}));
}

TEST(SpeakerClusteringTest, WindowsWithoutEmbeddingTakeTheNearestLabel) {
    const std::vector<std::size_t> item_window{1, 4, 6};
    const std::vector<int> item_labels{7, 3, 5};
    // Window 5 lies as near to window 4 as to window 6 and takes the earlier.
    EXPECT_EQ(nearest_item_labels(item_window, item_labels, 9), (std::vector<int>{7, 7, 7, 3, 3, 3, 5, 5, 5}));
    EXPECT_EQ(nearest_item_labels(std::vector<std::size_t>{}, std::vector<int>{}, 2), (std::vector<int>{-1, -1}));
}

}  // namespace
}  // namespace halvora::vocalith

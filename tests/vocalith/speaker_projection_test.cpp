#include "speaker_projection.h"

#include <gtest/gtest.h>

namespace halvora::vocalith {
namespace {

TEST(SpeakerProjectionTest, GivesTheCoordinatesAlongTheDirectionsThenZeros) {
    for (const std::size_t i : {std::size_t{0}, std::size_t{18}, embedding_size - 1}) {
        Embedding unit{};
        unit[i] = 2.0F;
        const auto projected = project_embedding(unit);
        for (std::size_t row = 0; row < embedding_size; ++row) {
            const float expected = row < speaker_projection_rows ? 2.0F * speaker_projection[row][i] : 0.0F;
            EXPECT_FLOAT_EQ(projected[row], expected) << "value " << i << ", row " << row;
        }
    }
}

}  // namespace
}  // namespace halvora::vocalith

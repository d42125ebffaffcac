/*
 * Checks both ways from window features to an embedding: through the projection matrix, and
 * without it as a plain copy of the leading values.
 */
#include "speaker_projection.h"

#include <gtest/gtest.h>

namespace halvora::vocalith {
namespace {

TEST(SpeakerProjectionTest, GivesTheCoordinatesAlongTheDirectionsThenZeros) {
    for (const std::size_t i : {std::size_t{0}, std::size_t{18}, embedding_size - 1, window_layout::count - 1}) {
        WindowFeatures unit{};
        // A single non-zero input picks out one column of the matrix, so each output row must be
        // twice that column's entry, with no offset added.
        unit[i] = 2.0F;
        const auto projected = project_embedding(unit);
        for (std::size_t row = 0; row < embedding_size; ++row) {
            const float expected = row < speaker_projection_rows ? 2.0F * speaker_projection[row][i] : 0.0F;
            EXPECT_FLOAT_EQ(projected[row], expected) << "value " << i << ", row " << row;
        }
    }
}

TEST(SpeakerProjectionTest, WithoutItTheEmbeddingIsTheFirstFeatureBlock) {
    WindowFeatures features{};
    for (std::size_t i = 0; i < features.size(); ++i) {
        // All values differ and none is zero, so a shifted or unfilled copy cannot pass.
        features[i] = static_cast<float>(i) + 0.5F;
    }
    const auto embedding = unprojected_embedding(features);
    for (std::size_t i = 0; i < embedding_size; ++i) {
        EXPECT_EQ(embedding[i], features[i]) << "value " << i;
    }
}

}  // namespace
}  // namespace halvora::vocalith

/*
 * Runs network_embedding on stored feature cases and compares each value with the stored
 * embedding, expecting zeros from speaker_network_rows on.
 */
#include "speaker_network.h"

#include <gtest/gtest.h>

#include <cmath>

#include "speaker_network_cases.h"

namespace halvora::vocalith {
namespace {

TEST(SpeakerNetworkTest, GivesTheTrainedNetworksEmbeddingsThenZeros) {
    for (std::size_t c = 0; c < speaker_network_cases::features.size(); ++c) {
        const auto embedding = network_embedding(speaker_network_cases::features[c]);
        for (std::size_t row = 0; row < embedding_size; ++row) {
            const float expected = row < speaker_network_rows ? speaker_network_cases::embeddings[c][row] : 0.0F;
            // The tolerance is absolute near zero and grows with the value: 1e-4 for an expected
            // 0, 1e-3 for 9.
            EXPECT_NEAR(embedding[row], expected, 1e-4F * (1.0F + std::abs(expected)))
                << "case " << c << ", row " << row;
        }
    }
}

}  // namespace
}  // namespace halvora::vocalith

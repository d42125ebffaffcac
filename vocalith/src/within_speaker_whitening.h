#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "embedding.h"

namespace halvora::vocalith {

// A linear map of embeddings and its inverse.
struct EmbeddingMap {
    using Matrix = std::array<std::array<double, embedding_size>, embedding_size>;
    Matrix forward{};
    Matrix inverse{};

    Embedding apply(const Embedding& e) const { return times(forward, e); }
    Embedding undo(const Embedding& e) const { return times(inverse, e); }
    // The same on every embedding of every slot, in place.
    void apply(SlotWindows& slots) const { for_each(slots, forward); }
    void undo(SlotWindows& slots) const { for_each(slots, inverse); }

private:
    static Embedding times(const Matrix& m, const Embedding& e);
    static void for_each(SlotWindows& slots, const Matrix& m);
};

// How the windows of one speaker vary in one recording, learnt from pairs of windows a few steps
// apart (mostly one speaker): the running sum of the outer products of their differences. Recorded
// voices vary along directions (level, words, recording session) that the speaker embedding was not
// taught to ignore for voices it never heard; whitening by this spread shrinks those directions and
// widens the ones along which one speaker stays put, so that a voice is not cut into two slots.
class WithinSpeakerSpread {
public:
    // Adds the pairs of block windows same_speaker_gap apart (window_index ascending).
    void add(std::span<const Embedding> items, std::span<const std::size_t> window_index);

    // The map that divides every principal direction of the spread by the strength-th power of its
    // standard deviation (0: the identity, 1: full whitening), scaled so that the mean squared
    // distance of the pairs stays what it was; nothing before any pair was seen.
    std::optional<EmbeddingMap> whitening(double strength) const;

private:
    double pairs_ = 0.0;
    EmbeddingMap::Matrix sum_{};
};

// The eigenvalues and eigenvectors (as columns) of a symmetric matrix, by cyclic Jacobi rotations.
struct SymmetricEigen {
    std::array<double, embedding_size> values{};
    EmbeddingMap::Matrix vectors{};
};
SymmetricEigen symmetric_eigen(EmbeddingMap::Matrix matrix);

}  // namespace halvora::vocalith

#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "embedding.h"

namespace halvora::vocalith {

// The most recent windows of every slot opened so far, at most windows_per_slot each; what the
// clustering of the next block knows of earlier ones.
class SlotMemory {
public:
    explicit SlotMemory(std::size_t windows_per_slot) : windows_per_slot_(windows_per_slot) {}

    std::size_t slots() const noexcept { return slots_.size(); }
    SlotWindows windows() const;

    // Takes the memories that splits made of the first split_memory.size() slots: slots below
    // known_slots keep their numbers, the others take renumbered[slot]; slot_count slots remain.
    void take_split(const SlotWindows& split_memory, std::span<const int> renumbered, std::size_t known_slots,
                    std::size_t slot_count);

    // Adds each window to the memory of its label's slot (opening it), dropping the oldest ones
    // beyond windows_per_slot.
    void remember(std::span<const Embedding> items, std::span<const int> labels);

private:
    std::size_t windows_per_slot_;
    std::vector<std::deque<Embedding>> slots_;
};

}  // namespace halvora::vocalith

/*
 * Keeps the recent embeddings of each speaker slot: remember() appends labelled ones, windows()
 * copies them out, and take_split() replaces them after slots were divided and renumbered.
 */
#include "slot_memory.h"

namespace halvora::vocalith {

SlotWindows SlotMemory::windows() const {
    SlotWindows out(slots_.size());
    for (std::size_t s = 0; s < slots_.size(); ++s) {
        out[s].assign(slots_[s].begin(), slots_[s].end());
    }
    return out;
}

// Slots below known_slots keep their number and later ones move to renumbered[slot]; slot_count
// must exceed every target.
void SlotMemory::take_split(const SlotWindows& split_memory, std::span<const int> renumbered, std::size_t known_slots,
                            std::size_t slot_count) {
    slots_.resize(slot_count);
    for (std::size_t slot = 0; slot < split_memory.size(); ++slot) {
        const auto target = slot < known_slots ? slot : static_cast<std::size_t>(renumbered[slot]);
        slots_[target].assign(split_memory[slot].begin(), split_memory[slot].end());
    }
}

// Labels must not be negative, as the cast would make a huge index. With a limit of 64, the 65th
// embedding drops the oldest.
void SlotMemory::remember(std::span<const Embedding> items, std::span<const int> labels) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto slot = static_cast<std::size_t>(labels[i]);
        if (slot >= slots_.size()) {
            slots_.resize(slot + 1);
        }
        auto& memory = slots_[slot];
        memory.push_back(items[i]);
        if (memory.size() > windows_per_slot_) {
            memory.pop_front();
        }
    }
}

}  // namespace halvora::vocalith

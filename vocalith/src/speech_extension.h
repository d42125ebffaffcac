#pragma once

#include <span>
#include <vector>

namespace halvora::vocalith {

// Speech with its quiet edges: every run of consecutive frames that are active in speech or in
// extendable (probability above one half) and that holds at least one frame active in speech takes,
// frame by frame, the higher of the two probabilities; every other frame keeps its speech
// probability. With extendable from a lower level threshold than speech, this is a two-threshold
// detector that reaches back to onsets and on to tails and quiet syllables, while a pause whose
// level never clears the higher threshold stays silent. Both spans have one value per frame.
std::vector<float> extend_speech(std::span<const float> speech, std::span<const float> extendable);

}  // namespace halvora::vocalith

#pragma once

namespace ctranslate2 {

// How max_batch_size is counted when a call is split into several batches.
enum class BatchType { Examples, Tokens };

}  // namespace ctranslate2

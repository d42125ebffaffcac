#pragma once

#include <cstddef>
#include <vector>

#include "layers/attention.h"
#include "layers/dense.h"
#include "thread_pool.h"

namespace ctranslate2::engine {

// Buffers reused from one forward pass to the next by one replica (they only grow), and its intra-op threads.
struct Workspace {
    explicit Workspace(std::size_t threads = 1) : pool(threads) {}

    std::vector<float> states;
    std::vector<float> normed;
    std::vector<float> projected;
    std::vector<float> context;
    std::vector<float> hidden;
    std::vector<float> gate;
    std::vector<float> scores;
    std::vector<float> bias;
    std::vector<float> logits;
    AttentionKeys attention_keys;
    DenseScratch dense;
    ThreadPool pool;
};

// Grows buffer to at least size elements and returns its data.
template <typename T>
T* reserve(std::vector<T>& buffer, std::size_t size) {
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer.data();
}

}  // namespace ctranslate2::engine

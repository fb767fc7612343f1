// A single-producer single-consumer ring of float samples: the real-time capture callback pushes,
// the drain pops; neither locks nor allocates.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

namespace tallowby::desktop::platform::pipewire {

class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity) : buffer_(capacity) {}

  // Copies as many samples as fit; returns how many did. Producer side only.
  std::size_t push(std::span<const float> samples) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    const std::size_t count = std::min(samples.size(), buffer_.size() - (head - tail));
    for (std::size_t i = 0; i < count; ++i) buffer_[(head + i) % buffer_.size()] = samples[i];
    head_.store(head + count, std::memory_order_release);
    return count;
  }

  // How many samples wait; exact on the consumer side, a lower bound on the producer side.
  std::size_t size() const {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
  }

  // Moves up to out.size() samples into `out`; returns how many. Consumer side only.
  std::size_t pop(std::span<float> out) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t count = std::min(out.size(), head - tail);
    for (std::size_t i = 0; i < count; ++i) out[i] = buffer_[(tail + i) % buffer_.size()];
    tail_.store(tail + count, std::memory_order_release);
    return count;
  }

 private:
  std::vector<float> buffer_;
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

}  // namespace tallowby::desktop::platform::pipewire

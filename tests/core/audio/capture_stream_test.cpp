#include "core/audio/capture_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/audio/pcm16.h"

// Every allocation in this program is counted, so that a test can show the capture path makes
// none once it has warmed up.
namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC takes the replaced pair for a mismatch when it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tallowby::audio {
namespace {

using Frames = std::vector<StereoFrame>;

std::vector<float> interleaved_noise(std::size_t frames, std::uint32_t seed) {
  std::vector<float> samples(frames * 2);
  for (auto& sample : samples) {
    seed = seed * 1664525u + 1013904223u;
    sample = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }
  return samples;
}

Frames as_frames(const std::vector<float>& interleaved) {
  Frames frames;
  read_interleaved(interleaved, 2, frames);
  return frames;
}

// The 512-frame callbacks of a 48000 Hz capture: every fourth sends the 2048 frames gathered.
TEST(CaptureStream, BlocksGatherAcrossCallbacks) {
  CaptureStream stream(48000, false);
  const std::vector<float> samples = interleaved_noise(512 * 12, 1);
  std::vector<std::uint8_t> block;
  for (std::size_t callback = 0; callback < 12; ++callback) {
    const SampleBuffer buffer{std::span(samples).subspan(callback * 1024, 1024), 2};
    const bool ready = stream.push({&buffer, 1}, block);
    ASSERT_EQ(ready, callback % 4 == 3) << "callback " << callback;
    if (!ready) {
      EXPECT_EQ(stream.pending_frames(), (callback % 4 + 1) * 512);
      continue;
    }
    EXPECT_EQ(stream.pending_frames(), 0u);
    std::vector<std::uint8_t> expected;
    const Frames frames = as_frames(samples);
    pcm16(std::span(frames).subspan((callback - 3) * 512, 2048), expected);
    EXPECT_EQ(block, expected) << "callback " << callback;
  }
}

TEST(CaptureStream, BlockThreshold) {
  CaptureStream stream(48000, false);
  const std::vector<float> samples = interleaved_noise(1920 + 5000, 2);
  std::vector<std::uint8_t> block = {1, 2, 3};
  const SampleBuffer below{std::span(samples).first(1919 * 2), 2};
  EXPECT_FALSE(stream.push({&below, 1}, block));
  EXPECT_EQ(block, (std::vector<std::uint8_t>{1, 2, 3}));
  const SampleBuffer last{std::span(samples).subspan(1919 * 2, 2), 2};
  ASSERT_TRUE(stream.push({&last, 1}, block));
  EXPECT_EQ(block.size(), 1920u * 4);
  // One large callback is delivered whole.
  const SampleBuffer large{std::span(samples).subspan(1920 * 2), 2};
  ASSERT_TRUE(stream.push({&large, 1}, block));
  EXPECT_EQ(block.size(), 5000u * 4);
}

// A delivery of its own size: fewer, longer blocks, never below the smallest a page takes.
TEST(CaptureStream, ADeliverySizeGathersMoreCallbacksPerBlock) {
  struct Case {
    std::size_t delivery_frames;
    std::size_t callbacks_per_block;  // of 1024 frames
  };
  for (const auto& c : {Case{4096, 4}, Case{3000, 3}, Case{100, 2}}) {
    CaptureStream stream(48000, false, c.delivery_frames);
    EXPECT_EQ(stream.delivery_frames(), std::max<std::size_t>(c.delivery_frames, 1920));
    const std::vector<float> samples = interleaved_noise(1024 * 8, 4);
    std::vector<std::uint8_t> block;
    for (std::size_t callback = 0; callback < 8; ++callback) {
      const SampleBuffer buffer{std::span(samples).subspan(callback * 2048, 2048), 2};
      const bool ready = stream.push({&buffer, 1}, block);
      EXPECT_EQ(ready, (callback + 1) % c.callbacks_per_block == 0) << c.delivery_frames << " callback " << callback;
      if (ready) EXPECT_EQ(block.size(), c.callbacks_per_block * 1024 * 4);
    }
  }
}

// A 44100 Hz planar capture in callbacks of changing sizes delivers, block after block, the
// conversion of one resampling over all its frames.
TEST(CaptureStream, DeliversTheWholeResampledStream) {
  const std::size_t total = 44100 * 3;
  const std::vector<float> interleaved = interleaved_noise(total, 3);
  std::vector<float> left(total), right(total);
  for (std::size_t i = 0; i < total; ++i) {
    left[i] = interleaved[2 * i];
    right[i] = interleaved[2 * i + 1];
  }
  Resampler reference(44100);
  Frames resampled;
  reference.process(as_frames(interleaved), resampled);
  std::vector<std::uint8_t> expected;
  pcm16(resampled, expected);

  CaptureStream stream(44100, true);
  std::vector<std::uint8_t> delivered;
  std::vector<std::uint8_t> block;
  std::size_t at = 0;
  for (std::size_t callback = 0; at < total; ++callback) {
    const std::size_t size = std::min<std::size_t>(at + (callback * 397) % 1500, total) - at;
    const SampleBuffer planar[] = {{std::span(left).subspan(at, size), 1}, {std::span(right).subspan(at, size), 1}};
    if (stream.push(planar, block)) {
      const std::vector<std::uint8_t> bytes = block;
      EXPECT_GE(bytes.size(), block_frames * 4);
      delivered.insert(delivered.end(), bytes.begin(), bytes.end());
    }
    at += size;
  }
  ASSERT_EQ(delivered.size() + stream.pending_frames() * 4, expected.size());
  ASSERT_LT(stream.pending_frames(), block_frames);
  EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), expected.begin()));
}

TEST(CaptureStream, MonoFeedsBothSides) {
  CaptureStream stream(48000, true);
  std::vector<float> mono(1920);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
  const SampleBuffer buffer{mono, 1};
  std::vector<std::uint8_t> block;
  ASSERT_TRUE(stream.push({&buffer, 1}, block));
  const std::vector<std::uint8_t> bytes = block;
  ASSERT_EQ(bytes.size(), mono.size() * 4);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const auto l = static_cast<std::int16_t>(bytes[4 * i] | (bytes[4 * i + 1] << 8));
    const auto r = static_cast<std::int16_t>(bytes[4 * i + 2] | (bytes[4 * i + 3] << 8));
    ASSERT_EQ(l, pcm16_sample(mono[i])) << i;
    ASSERT_EQ(r, l) << i;
  }
}

TEST(CaptureStream, NoAllocationOnceWarmedUp) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    CaptureStream stream(rate, false);
    const std::vector<float> samples = interleaved_noise(1024, 4);
    const SampleBuffer buffer{samples, 2};
    std::vector<std::uint8_t> block;
    for (int callback = 0; callback < 8; ++callback) stream.push({&buffer, 1}, block);
    const std::size_t before = allocations.load();
    int blocks = 0;
    for (int callback = 0; callback < 500; ++callback) blocks += stream.push({&buffer, 1}, block) ? 1 : 0;
    EXPECT_EQ(allocations.load() - before, 0u) << rate << " Hz";
    EXPECT_GT(blocks, 0);
  }
}

}  // namespace
}  // namespace tallowby::audio

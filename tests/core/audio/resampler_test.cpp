#include "core/audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tallowby::audio {
namespace {

using Frames = std::vector<StereoFrame>;

// Deterministic frames in -1 … 1.
Frames noise(std::size_t count, std::uint32_t seed) {
  Frames frames(count);
  for (auto& frame : frames) {
    seed = seed * 1664525u + 1013904223u;
    frame.left = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    seed = seed * 1664525u + 1013904223u;
    frame.right = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }
  return frames;
}

Frames process_in_chunks(double rate, const Frames& input, const std::vector<std::size_t>& sizes,
                         Resampler* state = nullptr) {
  Resampler resampler(rate);
  Frames out;
  std::size_t at = 0;
  for (std::size_t i = 0; at < input.size(); ++i) {
    const std::size_t size = std::min(sizes[i % sizes.size()], input.size() - at);
    resampler.process(std::span(input).subspan(at, size), out);
    at += size;
  }
  if (state) *state = resampler;
  return out;
}

// Output frames one call over n input frames gives: those at positions k × rate / 48000 below
// the last frame, n − 1.
std::size_t expected_count(std::int64_t rate, std::int64_t n) {
  if (n <= 1) return 0;
  return static_cast<std::size_t>(((n - 1) * 48000 + rate - 1) / rate);
}

TEST(Resampler, RatesWithoutResampling) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const Frames input = noise(300, 7);
  for (double rate : {48000.0, 48000.2, 0.0, -44100.0, 0.4, nan, inf, -inf, 1e300}) {
    Resampler resampler(rate);
    EXPECT_EQ(resampler.ratio(), 1.0) << rate;
    Frames out;
    resampler.process(input, out);
    resampler.process(input, out);
    Frames twice = input;
    twice.insert(twice.end(), input.begin(), input.end());
    EXPECT_EQ(out, twice) << rate;
  }
}

TEST(Resampler, Ratio) {
  EXPECT_EQ(Resampler(44100).ratio(), 0.91875);
  EXPECT_EQ(Resampler(44100.4).ratio(), 0.91875);
  EXPECT_EQ(Resampler(96000).ratio(), 2.0);
  EXPECT_EQ(Resampler(8000).ratio(), 8000.0 / 48000.0);
  EXPECT_EQ(Resampler(1).ratio(), 1.0 / 48000.0);
}

TEST(Resampler, OutputCountOfOneCall) {
  for (std::int64_t rate : {44100, 8000, 22050, 32000, 47999, 48001, 88200, 96000, 192000}) {
    for (std::int64_t n : {0, 1, 2, 3, 147, 160, 441, 512, 44100, 44101}) {
      Resampler resampler(static_cast<double>(rate));
      Frames out;
      resampler.process(noise(static_cast<std::size_t>(n), 3), out);
      EXPECT_EQ(out.size(), expected_count(rate, n)) << rate << " Hz, " << n << " frames";
    }
  }
  // One second at 44100 Hz gives about one second at 48000 Hz.
  Resampler resampler(44100);
  Frames out;
  resampler.process(noise(44100, 1), out);
  EXPECT_EQ(out.size(), 47999u);
}

// The output over callbacks of any size, empty ones included, is the output of one call over
// the same frames, frame for frame, and leaves the same state behind.
TEST(Resampler, CallbackSizesDoNotChangeTheOutput) {
  const Frames input = noise(20000, 11);
  std::vector<std::size_t> irregular;
  std::uint32_t seed = 99;
  for (int i = 0; i < 200; ++i) {
    seed = seed * 1664525u + 1013904223u;
    irregular.push_back(i % 17 == 0 ? 0 : (seed >> 16) % 1500);
  }
  const std::vector<std::vector<std::size_t>> patterns = {
      {1}, {2}, {7}, {128}, {441}, {480}, {512}, {1024}, {4096}, {1, 0, 3, 1000, 2}, irregular};
  for (double rate : {44100.0, 8000.0, 22050.0, 32000.0, 47999.0, 48001.0, 88200.0, 96000.0, 192000.0}) {
    Resampler single_state(rate);
    const Frames single = process_in_chunks(rate, input, {input.size()}, &single_state);
    ASSERT_EQ(single.size(), expected_count(static_cast<std::int64_t>(rate), static_cast<std::int64_t>(input.size())));
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      Resampler chunked_state(rate);
      const Frames chunked = process_in_chunks(rate, input, patterns[p], &chunked_state);
      ASSERT_EQ(chunked.size(), single.size()) << rate << " Hz, pattern " << p;
      EXPECT_EQ(chunked, single) << rate << " Hz, pattern " << p;
      EXPECT_EQ(chunked_state.position(), single_state.position()) << rate << " Hz, pattern " << p;
      EXPECT_EQ(chunked_state.last_frame(), single_state.last_frame()) << rate << " Hz, pattern " << p;
    }
  }
}

// A ramp stays a ramp across callback boundaries: output k lies at input position k × ratio.
TEST(Resampler, ContinuousAcrossCallbacks) {
  Frames ramp(44100 * 2);
  for (std::size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = {static_cast<float>(i) / 1024.0f, -static_cast<float>(i) / 512.0f};
  }
  for (std::size_t size : {std::size_t{1}, std::size_t{441}, std::size_t{512}, std::size_t{1000}}) {
    const Frames out = process_in_chunks(44100, ramp, {size});
    ASSERT_EQ(out.size(), expected_count(44100, static_cast<std::int64_t>(ramp.size())));
    for (std::size_t k = 0; k < out.size(); ++k) {
      const double position = static_cast<double>(k) * 44100.0 / 48000.0;
      ASSERT_NEAR(out[k].left, position / 1024.0, 1e-5) << "callbacks of " << size << ", frame " << k;
      ASSERT_NEAR(out[k].right, -position / 512.0, 2e-5) << "callbacks of " << size << ", frame " << k;
    }
  }
}

TEST(Resampler, ExactRatios) {
  const Frames input = noise(1001, 5);
  // Twice the page rate: every other frame, whatever the callback size.
  const Frames down = process_in_chunks(96000, input, {37});
  ASSERT_EQ(down.size(), 500u);
  for (std::size_t k = 0; k < down.size(); ++k) ASSERT_EQ(down[k], input[2 * k]) << k;

  // Half the page rate: each frame, then the midpoint to the next.
  const Frames up = process_in_chunks(24000, input, {5});
  ASSERT_EQ(up.size(), 2000u);
  for (std::size_t k = 0; k < up.size(); ++k) {
    const StereoFrame& a = input[k / 2];
    if (k % 2 == 0) {
      ASSERT_EQ(up[k], a) << k;
    } else {
      const StereoFrame& b = input[k / 2 + 1];
      ASSERT_FLOAT_EQ(up[k].left, a.left + (b.left - a.left) * 0.5f) << k;
      ASSERT_FLOAT_EQ(up[k].right, a.right + (b.right - a.right) * 0.5f) << k;
    }
  }
}

TEST(Resampler, CarriesTheLastFrameIntoTheNextCall) {
  Resampler resampler(24000);
  Frames out;
  const StereoFrame first[] = {{0, 0}, {1, -1}};
  resampler.process(first, out);
  EXPECT_EQ(out, (Frames{{0, 0}, {0.5f, -0.5f}}));
  EXPECT_EQ(resampler.position(), -1.0);  // the next frame sits on the previous input's last one
  EXPECT_EQ(resampler.last_frame(), (StereoFrame{1, -1}));
  const StereoFrame second[] = {{3, -3}};
  resampler.process(second, out);
  EXPECT_EQ(out, (Frames{{0, 0}, {0.5f, -0.5f}, {1, -1}, {2, -2}}));
}

TEST(Resampler, AppendsToWhatIsThere) {
  Resampler resampler(96000);
  Frames out = {{9, 9}};
  const StereoFrame input[] = {{1, 1}, {2, 2}, {3, 3}};
  resampler.process(input, out);
  EXPECT_EQ(out, (Frames{{9, 9}, {1, 1}}));
}

}  // namespace
}  // namespace tallowby::audio

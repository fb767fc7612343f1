#include "core/audio/pcm16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tallowby::audio {
namespace {

TEST(Pcm16, Samples) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, std::int16_t> cases[] = {
      {1.5f, 32767},
      {-1.5f, -32767},
      {0.5f, 16383},
      {-0.5f, -16383},  // toward zero, not down
      {-0.00001f, 0},
      {1.0f, 32767},
      {-1.0f, -32767},
      {0.0f, 0},
      {-0.0f, 0},
      {std::nextafter(1.0f, 0.0f), 32766},
      {std::nextafter(-1.0f, 0.0f), -32766},
      {1.0f / 32767.0f, 1},
      {1.0f / 32768.0f, 0},
      {std::numeric_limits<float>::denorm_min(), 0},
      {inf, 32767},
      {-inf, -32767},
      {std::numeric_limits<float>::max(), 32767},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::signaling_NaN(), 0},
  };
  for (const auto& [sample, expected] : cases) {
    EXPECT_EQ(pcm16_sample(sample), expected) << "sample " << sample;
  }
  // The bulk conversion, which runs in vector registers, agrees on every case and on either side.
  std::vector<StereoFrame> frames;
  for (const auto& [sample, expected] : cases) {
    for (int copy = 0; copy < 9; ++copy) frames.push_back({sample, -sample});
  }
  std::vector<std::uint8_t> bytes;
  pcm16(frames, bytes);
  ASSERT_EQ(bytes.size(), frames.size() * 4);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto left = static_cast<std::int16_t>(bytes[4 * i] | (bytes[4 * i + 1] << 8));
    const auto right = static_cast<std::int16_t>(bytes[4 * i + 2] | (bytes[4 * i + 3] << 8));
    const std::int16_t expected = cases[i / 9].second;
    EXPECT_EQ(left, expected) << "sample " << frames[i].left;
    EXPECT_EQ(right, -expected) << "sample " << frames[i].right;
  }
}

// Across a sweep of floats: within one step of the product on the side of zero, odd-symmetric
// and non-decreasing; the bulk conversion gives the same values.
TEST(Pcm16, SweepProperties) {
  std::vector<StereoFrame> frames;
  for (float x = -2.0f; x <= 2.0f; x = std::nextafter(x, 3.0f) + 4.0e-6f) frames.push_back({x, -x});
  std::vector<std::uint8_t> bytes;
  pcm16(frames, bytes);
  std::int16_t previous = pcm16_sample(-2.0f);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const float x = frames[i].left;
    const std::int16_t value = pcm16_sample(x);
    ASSERT_EQ(static_cast<std::int16_t>(bytes[4 * i] | (bytes[4 * i + 1] << 8)), value) << x;
    ASSERT_EQ(static_cast<std::int16_t>(bytes[4 * i + 2] | (bytes[4 * i + 3] << 8)), pcm16_sample(-x)) << x;
    const double product = std::clamp(static_cast<double>(x), -1.0, 1.0) * 32767.0;
    ASSERT_LT(std::abs(product - value), 1.0) << x;
    ASSERT_TRUE(value == 0 || (value > 0) == (x > 0)) << x;
    ASSERT_EQ(pcm16_sample(-x), -value) << x;
    ASSERT_GE(value, previous) << x;
    previous = value;
  }
}

// A sample that came from 16-bit audio as k / 32767 gives back k.
TEST(Pcm16, SixteenBitValuesRoundTrip) {
  for (int k = -32767; k <= 32767; ++k) {
    ASSERT_EQ(pcm16_sample(static_cast<float>(k) / 32767.0f), k);
  }
}

TEST(Pcm16, LittleEndianLeftThenRightAppended) {
  const StereoFrame frames[] = {{1.0f, -1.0f}, {0.5f, -0.5f}, {0.0f, 256.0f / 32767.0f}};
  std::vector<std::uint8_t> out = {0xAA};
  pcm16(frames, out);
  const std::vector<std::uint8_t> expected = {0xAA,                    //
                                              0xFF, 0x7F, 0x01, 0x80,  // 32767, -32767
                                              0xFF, 0x3F, 0x01, 0xC0,  // 16383, -16383
                                              0x00, 0x00, 0x00, 0x01};  // 0, 256
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace tallowby::audio

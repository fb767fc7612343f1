#include "core/audio/read_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowby::audio {
namespace {

using Frames = std::vector<StereoFrame>;
using Samples = std::vector<float>;

struct Buffer {
  Samples samples;
  std::uint32_t channels;
};

struct Case {
  std::string name;
  std::vector<Buffer> buffers;
  bool non_interleaved;
  Frames expected;
};

TEST(ReadFrames, Cases) {
  const Case cases[] = {
      {"no buffer", {}, false, {}},
      {"no buffer, non-interleaved", {}, true, {}},
      {"stereo interleaved", {{{1, 2, 3, 4}, 2}}, false, {{1, 2}, {3, 4}}},
      {"incomplete last group dropped", {{{1, 2, 3, 4, 5}, 2}}, false, {{1, 2}, {3, 4}}},
      {"six channels use the first two", {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6}}, false, {{1, 2}, {7, 8}}},
      {"one channel feeds both sides", {{{1, -2, 3}, 1}}, false, {{1, 1}, {-2, -2}, {3, 3}}},
      {"zero channels count as one", {{{1, 2}, 0}}, false, {{1, 1}, {2, 2}}},
      {"fewer samples than a group", {{{1, 2, 3, 4, 5}, 6}}, false, {}},
      {"empty interleaved buffer", {{{}, 2}}, false, {}},
      {"mono non-interleaved", {{{0.5f, -0.5f}, 1}}, true, {{0.5f, 0.5f}, {-0.5f, -0.5f}}},
      {"two planar buffers", {{{1, 2, 3}, 1}, {{4, 5, 6}, 1}}, true, {{1, 4}, {2, 5}, {3, 6}}},
      {"planar lengths differ", {{{1, 2, 3}, 1}, {{4, 5}, 1}}, true, {{1, 4}, {2, 5}}},
      {"third buffer ignored", {{{1, 2}, 1}, {{3, 4}, 1}, {{5, 6}, 1}}, true, {{1, 3}, {2, 4}}},
      {"two buffers read as planar without the flag", {{{1, 2}, 1}, {{3, 4}, 1}}, false, {{1, 3}, {2, 4}}},
      {"planar buffers ignore their channel count", {{{1, 2, 3, 4}, 2}, {{5, 6, 7, 8}, 2}}, true,
       {{1, 5}, {2, 6}, {3, 7}, {4, 8}}},
      {"one planar buffer empty", {{{1, 2}, 1}, {{}, 1}}, true, {}},
      {"non-interleaved stereo in one buffer is mono", {{{1, 2, 3, 4}, 2}}, true, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
  };
  for (const auto& c : cases) {
    std::vector<SampleBuffer> buffers;
    for (const auto& b : c.buffers) buffers.push_back({b.samples, b.channels});
    Frames out;
    read_frames(buffers, c.non_interleaved, out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(ReadFrames, AppendsToWhatIsThere) {
  Frames out = {{9, 9}};
  const Samples samples = {1, 2};
  const SampleBuffer buffer{samples, 2};
  read_frames({&buffer, 1}, false, out);
  EXPECT_EQ(out, (Frames{{9, 9}, {1, 2}}));
}

TEST(ReadFrames, SpanFormsMatchTheBufferListForm) {
  const Samples interleaved = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Frames by_list, by_span;
  const SampleBuffer buffer{interleaved, 3};
  read_frames({&buffer, 1}, false, by_list);
  read_interleaved(interleaved, 3, by_span);
  EXPECT_EQ(by_span, by_list);
  EXPECT_EQ(by_span, (Frames{{1, 2}, {4, 5}, {7, 8}}));

  const Samples left = {1, 2, 3}, right = {4, 5}, third = {7};
  const std::span<const float> stereo[] = {left, right, third};
  Frames planar;
  read_planar(stereo, planar);
  EXPECT_EQ(planar, (Frames{{1, 4}, {2, 5}}));
  const std::span<const float> mono[] = {left};
  Frames single;
  read_planar(mono, single);
  EXPECT_EQ(single, (Frames{{1, 1}, {2, 2}, {3, 3}}));
  Frames none;
  read_planar({}, none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tallowby::audio

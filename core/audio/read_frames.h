// Stereo frames read from the float buffers a capture callback receives, interleaved or one
// buffer per channel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tallowby::audio {

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
  bool operator==(const StereoFrame&) const = default;
};

// One buffer of 32-bit float samples as a capture callback hands it over. `channels` is the
// number of interleaved channels in it; it matters only when the buffer is read as interleaved.
struct SampleBuffer {
  std::span<const float> samples;  // empty when the buffer has no data
  std::uint32_t channels = 1;
};

// Appends the frames of one callback's buffers to `out`. When `non_interleaved` is set or there
// is more than one buffer, buffer 0 is the left and buffer 1 the right channel (a single buffer
// is mono and feeds both sides; buffers past the second are ignored; the frame count is the
// smaller of the two). Otherwise the one buffer is read as interleaved.
void read_frames(std::span<const SampleBuffer> buffers, bool non_interleaved, std::vector<StereoFrame>& out);

// Appends one frame per group of `channels` samples (at least 1), dropping an incomplete last
// group: left is the group's first sample, right its second, or the first again when mono.
void read_interleaved(std::span<const float> samples, std::uint32_t channels, std::vector<StereoFrame>& out);

// Appends frames from one span per channel, with the rule of the non-interleaved case above.
void read_planar(std::span<const std::span<const float>> channels, std::vector<StereoFrame>& out);

}  // namespace tallowby::audio

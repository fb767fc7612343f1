#include "core/audio/read_frames.h"

#include <algorithm>

namespace tallowby::audio {
namespace {

void append_planar(std::span<const float> left, std::span<const float> right, std::vector<StereoFrame>& out) {
  const std::size_t count = std::min(left.size(), right.size());
  const std::size_t start = out.size();
  out.resize(start + count);
  StereoFrame* frame = out.data() + start;
  for (std::size_t i = 0; i < count; ++i) frame[i] = {left[i], right[i]};
}

}  // namespace

void read_interleaved(std::span<const float> samples, std::uint32_t channels, std::vector<StereoFrame>& out) {
  const std::size_t stride = std::max<std::uint32_t>(channels, 1);
  const std::size_t count = samples.size() / stride;
  const std::size_t start = out.size();
  out.resize(start + count);
  StereoFrame* frame = out.data() + start;
  const float* group = samples.data();
  if (stride == 1) {
    for (std::size_t i = 0; i < count; ++i) frame[i] = {group[i], group[i]};
  } else {
    for (std::size_t i = 0; i < count; ++i, group += stride) frame[i] = {group[0], group[1]};
  }
}

void read_planar(std::span<const std::span<const float>> channels, std::vector<StereoFrame>& out) {
  if (channels.empty()) return;
  append_planar(channels[0], channels.size() == 1 ? channels[0] : channels[1], out);
}

void read_frames(std::span<const SampleBuffer> buffers, bool non_interleaved, std::vector<StereoFrame>& out) {
  if (non_interleaved || buffers.size() > 1) {
    if (buffers.empty()) return;
    append_planar(buffers[0].samples, buffers.size() == 1 ? buffers[0].samples : buffers[1].samples, out);
    return;
  }
  if (buffers.empty()) return;
  read_interleaved(buffers[0].samples, buffers[0].channels, out);
}

}  // namespace tallowby::audio

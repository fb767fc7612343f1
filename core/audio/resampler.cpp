#include "core/audio/resampler.h"

#include <algorithm>
#include <cmath>

namespace tallowby::audio {
namespace {

constexpr std::int64_t unit = page_sample_rate;  // position units per input frame

std::int64_t step_for(double tap_rate) {
  if (!std::isfinite(tap_rate) || tap_rate > Resampler::max_tap_rate) return unit;
  const auto hertz = static_cast<std::int64_t>(std::llround(tap_rate));
  return hertz >= 1 ? hertz : unit;
}

}  // namespace

Resampler::Resampler(double tap_rate) : step_(step_for(tap_rate)) {}

void Resampler::process(std::span<const StereoFrame> input, std::vector<StereoFrame>& out) {
  const auto n = static_cast<std::int64_t>(input.size());
  if (n == 0) return;
  if (step_ == unit) {
    out.insert(out.end(), input.begin(), input.end());
    return;
  }

  // Output frames sit at positions c, c + step, … below the last input frame, (n − 1) × unit.
  const std::int64_t end = (n - 1) * unit;
  const std::int64_t count = position_ < end ? (end - position_ + step_ - 1) / step_ : 0;
  const std::size_t start = out.size();
  const std::size_t size = start + static_cast<std::size_t>(count);
  // Geometric growth, so that appending to a growing list does not copy it at every call.
  if (size > out.capacity()) out.reserve(std::max(size, 2 * out.capacity()));
  out.resize(size);
  StereoFrame* to = out.data() + start;

  const StereoFrame* frames = input.data();
  const auto interpolate = [](StereoFrame s0, StereoFrame s1, std::int64_t fraction) {
    const float t = static_cast<float>(fraction) * (1.0f / unit);
    return StereoFrame{s0.left + (s1.left - s0.left) * t, s0.right + (s1.right - s0.right) * t};
  };
  // position_ >= -unit: the first outputs may lie before the first frame, after the previous
  // input's last one.
  std::int64_t k = 0;
  for (; k < count && position_ + k * step_ < 0; ++k) {
    to[k] = interpolate(last_, frames[0], position_ + k * step_ + unit);
  }
  // Each output's position is computed afresh (division by a constant is a multiplication), so
  // no output waits for the one before it.
  for (; k < count; ++k) {
    const auto c = static_cast<std::uint64_t>(position_ + k * step_);
    const std::uint64_t index = c / unit;
    to[k] = interpolate(frames[index], frames[index + 1], static_cast<std::int64_t>(c - index * unit));
  }
  position_ += count * step_ - n * unit;
  last_ = frames[n - 1];
}

}  // namespace tallowby::audio

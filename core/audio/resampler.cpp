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

  const std::int64_t end = (n - 1) * unit;
  std::int64_t c = position_;
  if (c < end) {
    // At most one growth per call, geometric so that a growing `out` is not copied every call.
    const std::size_t needed = out.size() + static_cast<std::size_t>((end - c + step_ - 1) / step_);
    if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  }

  const StereoFrame* frames = input.data();
  for (; c < end; c += step_) {
    // c >= -unit, so the frame before the first is the previous input's last frame.
    const std::int64_t i = c >= 0 ? c / unit : -1;
    const StereoFrame s0 = i < 0 ? last_ : frames[i];
    const StereoFrame s1 = frames[i + 1];
    const auto t = static_cast<float>(static_cast<double>(c - i * unit) / unit);
    out.push_back({s0.left + (s1.left - s0.left) * t, s0.right + (s1.right - s0.right) * t});
  }
  position_ = c - n * unit;
  last_ = frames[n - 1];
}

}  // namespace tallowby::audio

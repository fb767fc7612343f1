#include "core/audio/pcm16.h"

#include <cmath>

namespace tallowby::audio {
namespace {

void put(std::uint8_t* at, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits & 0xFF);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
}

}  // namespace

std::int16_t pcm16_sample(float sample) {
  if (std::isnan(sample)) return 0;
  const double clamped = sample < -1.0f ? -1.0 : sample > 1.0f ? 1.0 : static_cast<double>(sample);
  // A float times 32767 is exact in a double, so the truncation sees the true product.
  return static_cast<std::int16_t>(clamped * 32767.0);
}

void pcm16(std::span<const StereoFrame> frames, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + frames.size() * 4);
  std::uint8_t* at = out.data() + start;
  for (const StereoFrame& frame : frames) {
    put(at, pcm16_sample(frame.left));
    put(at + 2, pcm16_sample(frame.right));
    at += 4;
  }
}

}  // namespace tallowby::audio

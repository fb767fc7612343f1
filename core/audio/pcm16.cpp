#include "core/audio/pcm16.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tallowby::audio {
namespace {

void put(std::uint8_t* at, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits & 0xFF);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
}

}  // namespace

std::int16_t pcm16_sample(float sample) {
  float clamped = std::min(1.0f, std::max(-1.0f, sample));
  clamped = sample == sample ? clamped : 0.0f;  // NaN is silence
  // The product is rounded to a float before truncation, so that k / 32767 gives back k for
  // every 16-bit value k, as a sample that came from 16-bit audio should.
  return static_cast<std::int16_t>(static_cast<std::int32_t>(clamped * 32767.0f));
}

void pcm16(std::span<const StereoFrame> frames, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + frames.size() * 4);
  std::uint8_t* at = out.data() + start;
  // Converted in runs through a small array the compiler can vectorise, then copied out.
  constexpr std::size_t run = 256;
  std::int16_t values[2 * run];
  for (std::size_t first = 0; first < frames.size(); first += run) {
    const std::size_t count = std::min(run, frames.size() - first);
    const StereoFrame* from = frames.data() + first;
    for (std::size_t i = 0; i < count; ++i) {
      values[2 * i] = pcm16_sample(from[i].left);
      values[2 * i + 1] = pcm16_sample(from[i].right);
    }
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, values, count * 4);
      at += count * 4;
    } else {
      for (std::size_t i = 0; i < 2 * count; ++i, at += 2) put(at, values[i]);
    }
  }
}

}  // namespace tallowby::audio

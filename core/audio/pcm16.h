// Conversion of float frames to the signed 16-bit little-endian PCM a page receives.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/audio/read_frames.h"

namespace tallowby::audio {

// The sample clamped to -1 … 1, times 32767, truncated toward zero; NaN gives 0.
std::int16_t pcm16_sample(float sample);

// Appends four bytes per frame to `out`: left then right, each little-endian.
void pcm16(std::span<const StereoFrame> frames, std::vector<std::uint8_t>& out);

}  // namespace tallowby::audio

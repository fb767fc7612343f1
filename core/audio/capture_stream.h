// The work of a capture callback: frames read from the capture's buffers, resampled to
// 48000 Hz, gathered until a block of at least 1920 frames is pending, then converted to the 16-bit
// PCM the page receives.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/audio/read_frames.h"
#include "core/audio/resampler.h"

namespace tallowby::audio {

// One per capture, used from the capture's one callback thread. After the first callbacks it
// allocates nothing: every buffer keeps its storage.
class CaptureStream {
 public:
  // `tap_rate` in hertz; `non_interleaved`: the capture delivers one buffer per channel. A block
  // leaves once `delivery_frames` are pending (never fewer than 1920): larger blocks mean fewer
  // deliveries, each waking the page once, for that much more latency.
  CaptureStream(double tap_rate, bool non_interleaved, std::size_t delivery_frames = block_frames);

  // Takes one callback's buffers. Returns true when a block is ready; `block` then holds the PCM
  // of every pending frame (which are no longer pending), four bytes a frame. Returns false and
  // leaves `block` alone while fewer than the delivery's frames are pending.
  bool push(std::span<const SampleBuffer> buffers, std::vector<std::uint8_t>& block);

  std::size_t pending_frames() const { return pending_.size(); }
  std::size_t delivery_frames() const { return delivery_frames_; }
  const Resampler& resampler() const { return resampler_; }

 private:
  Resampler resampler_;
  bool non_interleaved_;
  std::size_t delivery_frames_;
  std::vector<StereoFrame> read_;
  std::vector<StereoFrame> pending_;
};

}  // namespace tallowby::audio

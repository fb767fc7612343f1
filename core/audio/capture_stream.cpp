#include "core/audio/capture_stream.h"

#include <algorithm>

#include "core/audio/pcm16.h"

namespace tallowby::audio {
namespace {

// Room for callbacks of up to 4096 frames at rates up to 192 kHz without growing.
constexpr std::size_t typical_callback_frames = 4096;
constexpr std::size_t callbacks_past_a_block = 4;

}  // namespace

CaptureStream::CaptureStream(double tap_rate, bool non_interleaved, std::size_t delivery_frames)
    : resampler_(tap_rate), non_interleaved_(non_interleaved), delivery_frames_(std::max(delivery_frames, block_frames)) {
  read_.reserve(typical_callback_frames);
  pending_.reserve(delivery_frames_ + callbacks_past_a_block * typical_callback_frames);
}

bool CaptureStream::push(std::span<const SampleBuffer> buffers, std::vector<std::uint8_t>& block) {
  read_.clear();
  read_frames(buffers, non_interleaved_, read_);
  resampler_.process(read_, pending_);
  if (pending_.size() < delivery_frames_) return false;
  block.clear();
  // Room for the usual block sizes at once, so that a kept `block` stops growing early.
  block.reserve(pending_.capacity() * 4);
  pcm16(pending_, block);
  pending_.clear();
  return true;
}

}  // namespace tallowby::audio

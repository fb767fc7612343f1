// Linear-interpolation resampling of a capture's frames to the 48000 Hz the page receives,
// continuous across callbacks of any size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/audio/read_frames.h"

namespace tallowby::audio {

// The sample rate, channel count and smallest block (40 ms) of the samples delivered to a page.
inline constexpr std::uint32_t page_sample_rate = 48000;
inline constexpr std::uint32_t page_channels = 2;
inline constexpr std::size_t block_frames = 1920;

class Resampler {
 public:
  // `tap_rate` is the capture's sample rate in hertz, rounded to whole hertz. A rate that is not
  // finite, rounds below 1 Hz or lies above `max_tap_rate` cannot be a real device's and gives a
  // ratio of 1 (frames pass through).
  explicit Resampler(double tap_rate);

  static constexpr double max_tap_rate = 16'000'000.0;

  // Appends the frames at 48000 Hz that `input` completes to `out`. Every output frame
  // interpolates between the two input frames around its position; the position and the last
  // input frame carry over to the next call, so the output over many calls equals the output
  // of one call over the same frames.
  void process(std::span<const StereoFrame> input, std::vector<StereoFrame>& out);

  // Tap rate / 48000.
  double ratio() const { return static_cast<double>(step_) / page_sample_rate; }
  // Position of the next output frame in input frames, relative to the start of the next input;
  // -1 is the previous input's last frame.
  double position() const { return static_cast<double>(position_) / page_sample_rate; }
  StereoFrame last_frame() const { return last_; }

 private:
  // Positions count 1/48000ths of an input frame and advance by the tap rate in hertz per output
  // frame: exact integers, so the position never drifts however long the capture runs.
  std::int64_t step_;
  std::int64_t position_ = 0;
  StereoFrame last_{};
};

}  // namespace tallowby::audio

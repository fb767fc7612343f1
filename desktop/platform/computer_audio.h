// What computer-audio capture needs of the sound server: the audio clients it knows and a capture
// of their output. desktop/platform/linux/ implements it on PipeWire; tests use a fake. The
// decisions (which applications a page may pick, which clients a capture is built from, when to
// rebuild it) are the core's and the logic's; a backend only reports and applies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/audio/sources.h"
#include "core/result.h"

namespace tallowby::desktop::platform {

// What a running capture reports, from the backend's own threads (never the main thread's loop
// directly): the receiver checks the generation and moves the work to the main thread.
class AudioCaptureEvents {
 public:
  virtual ~AudioCaptureEvents() = default;
  // One block for the page: 16-bit little-endian stereo PCM at 48000 Hz, at least 1920 frames.
  // The bytes are the capture's own, reused for its next block: copied if kept.
  virtual void samples(std::uint64_t generation, std::span<const std::uint8_t> block) = 0;
  // The set of audio clients or their streams changed; `processes` is the list as
  // `ComputerAudio::processes` would give it now, read from the capture's own connection. The
  // logic decides whether to rebuild.
  virtual void clients_changed(std::uint64_t generation, std::vector<audio::AudioProcess> processes) = 0;
  // The sound server ended the capture (it went away, or removed the capture's own stream);
  // `reason` is the text the page shows.
  virtual void lost(std::uint64_t generation, std::string reason) = 0;
};

// A running capture. Destroying it tears everything down: no event reaches the receiver after the
// destructor returns, and frames still pending below a block are dropped.
class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
  // The client objects the capture was built from, as given to `begin_capture`.
  virtual const std::vector<std::uint32_t>& objects() const = 0;
};

// Blocks of samples on their way to one page, written by a capture's own thread, so that no block
// waits for the main thread or the engine's messages.
class SampleChannel {
 public:
  virtual ~SampleChannel() = default;
  // Any thread. False once the channel is closed or the page's end is gone: the block did not go.
  // A block the page is not ready to read counts as sent and is dropped.
  virtual bool write(std::span<const std::uint8_t> block) = 0;
  // Any thread: no write goes through after it returns.
  virtual void close() = 0;
};

// Which output a capture takes in.
enum class CaptureMode : std::uint8_t {
  // Everything the computer plays except the given objects (this application's own clients);
  // clients that appear later are taken in too, as they come, except this application's own,
  // which are left out as they come: the capture never needs building again for them.
  AllExcept,
  // Only the given objects' output, mixed.
  Only,
};

class ComputerAudio {
 public:
  virtual ~ComputerAudio() = default;
  // The audio clients the sound server knows now, in its order; `object` names each to
  // `begin_capture`. The error is the page's text (the server is not running).
  virtual Result<std::vector<audio::AudioProcess>> processes() = 0;
  // Starts a capture of generation `generation`; `events` must outlive it. The error is the
  // page's text.
  virtual Result<std::unique_ptr<AudioCapture>> begin_capture(std::uint64_t generation, CaptureMode mode,
                                                              std::span<const std::uint32_t> objects,
                                                              AudioCaptureEvents& events) = 0;
};

}  // namespace tallowby::desktop::platform

// Computer audio on PipeWire: the applications with output streams from the registry, and a
// capture stream of our own that is linked to the output ports of the streams it takes in.
#pragma once

#include <memory>
#include <mutex>

#include "desktop/platform/computer_audio.h"

namespace tallowby::desktop::platform::pipewire {

class Connection;

class PipeWireAudio final : public ComputerAudio {
 public:
  PipeWireAudio();
  ~PipeWireAudio() override;
  // Read from one long-lived connection whose registry keeps the graph up to date, without asking
  // the daemon; a connection the daemon dropped (it went away or restarted) is replaced, by one
  // made here, so a daemon started after the application is found. Any thread.
  Result<std::vector<audio::AudioProcess>> processes() override;
  Result<std::unique_ptr<AudioCapture>> begin_capture(std::uint64_t generation, CaptureMode mode,
                                                      std::span<const std::uint32_t> objects,
                                                      AudioCaptureEvents& events) override;

 private:
  std::mutex registry_mutex_;
  std::unique_ptr<Connection> registry_;
};

}  // namespace tallowby::desktop::platform::pipewire

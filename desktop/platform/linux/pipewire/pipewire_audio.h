// Computer audio on PipeWire: the applications with output streams from the registry, and a
// capture stream of our own that is linked to the output ports of the streams it takes in.
#pragma once

#include "desktop/platform/computer_audio.h"

namespace tallowby::desktop::platform::pipewire {

class PipeWireAudio final : public ComputerAudio {
 public:
  // Every call connects afresh, so a daemon started or restarted after the application is found.
  Result<std::vector<audio::AudioProcess>> processes() override;
  Result<std::unique_ptr<AudioCapture>> begin_capture(std::uint64_t generation, CaptureMode mode,
                                                      std::span<const std::uint32_t> objects,
                                                      AudioCaptureEvents& events) override;
};

}  // namespace tallowby::desktop::platform::pipewire

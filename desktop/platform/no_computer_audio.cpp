/*
 * Answers both requests, listing processes and beginning a capture, at once with the same error
 * text, so callers can use the ordinary interface.
 */
#include "desktop/platform/no_computer_audio.h"

namespace tallowby::desktop::platform {
namespace {

class NoComputerAudio final : public ComputerAudio {
 public:
  Result<std::vector<audio::AudioProcess>> processes() override { return Error{std::string(no_computer_audio_text)}; }
  Result<std::unique_ptr<AudioCapture>> begin_capture(std::uint64_t, CaptureMode, std::span<const std::uint32_t>,
                                                      AudioCaptureEvents&) override {
    return Error{std::string(no_computer_audio_text)};
  }
};

}  // namespace

ComputerAudio& no_computer_audio() {
  // Made on the first call and shared by later ones; callers must not delete it.
  static NoComputerAudio instance;
  return instance;
}

}  // namespace tallowby::desktop::platform

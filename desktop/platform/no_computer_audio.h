// The sound server of a build without a computer-audio backend: every request fails with a text
// the page shows.
#pragma once

#include <string_view>

#include "desktop/platform/computer_audio.h"

namespace tallowby::desktop::platform {

inline constexpr std::string_view no_computer_audio_text = "Sharing computer audio needs PipeWire";

// One instance for the process.
ComputerAudio& no_computer_audio();

}  // namespace tallowby::desktop::platform

// The reasons a capture could not start or ended, as pages show them. `status` is the audio
// system's status code, written as a signed decimal integer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallowby::audio {

inline constexpr std::string_view taps_unavailable_text = "Sharing computer audio needs macOS 14.2 or later";
inline constexpr std::string_view format_unreadable_text = "Could not read the computer audio format";
inline constexpr std::string_view tap_unnamed_text = "Could not name the computer audio tap";
inline constexpr std::string_view stopped_by_system_text = "macOS stopped the computer audio recording";

std::string tap_refused_text(std::int32_t status);
std::string device_open_failed_text(std::int32_t status);
std::string device_read_failed_text(std::int32_t status);
std::string device_start_failed_text(std::int32_t status);

// The same on Linux, where PipeWire plays the part of Core Audio. `reason` is PipeWire's own
// description of the error.
inline constexpr std::string_view pipewire_not_running_text = "PipeWire is not running";
inline constexpr std::string_view pipewire_no_answer_text = "PipeWire did not answer";
inline constexpr std::string_view pipewire_stopped_text = "PipeWire stopped the computer audio recording";
std::string pipewire_open_failed_text(std::string_view reason);
std::string pipewire_start_failed_text(std::string_view reason);

}  // namespace tallowby::audio

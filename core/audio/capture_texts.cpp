#include "core/audio/capture_texts.h"

#include "core/build_config.h"

namespace tallowby::audio {
namespace {

std::string with_status(std::string_view action, std::int32_t status) {
  return "Could not " + std::string(action) + " the computer audio (Core Audio " + std::to_string(status) + ")";
}

}  // namespace

std::string tap_refused_text(std::int32_t status) {
  return "macOS did not allow " + std::string(build::product_name) +
         " to record the computer's audio (Core Audio " + std::to_string(status) +
         "). Allow it in System Settings > Privacy & Security > Screen & System Audio Recording";
}

std::string device_open_failed_text(std::int32_t status) { return with_status("open", status); }
std::string device_read_failed_text(std::int32_t status) { return with_status("read", status); }
std::string device_start_failed_text(std::int32_t status) { return with_status("start", status); }

std::string pipewire_open_failed_text(std::string_view reason) {
  return "Could not open the computer audio (PipeWire: " + std::string(reason) + ")";
}
std::string pipewire_start_failed_text(std::string_view reason) {
  return "Could not start the computer audio (PipeWire: " + std::string(reason) + ")";
}

}  // namespace tallowby::audio

// The system permissions the Bridge reports missing, and where the user grants them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tallowby::bridge {

struct Permission {
  std::string_view id;     // as the Bridge's status file names it
  std::string_view label;  // shown in the tray menu
  std::string_view pane;   // anchor of the Privacy & Security settings pane
};

inline constexpr std::array<Permission, 2> permissions = {{
    {"screenRecording", "Screen Recording", "Privacy_ScreenCapture"},
    {"accessibility", "Accessibility", "Privacy_Accessibility"},
}};

// The menu label of a permission id; an unknown id is shown as it is.
std::string permission_label(std::string_view id);

// The settings anchor of a permission id; an unknown id opens the accessibility pane.
std::string_view permission_pane(std::string_view id);

// The macOS System Settings link that opens the pane of a permission. The result is one of
// two fixed links whatever the id, so an id read from a file never reaches the link's text.
std::string privacy_pane_url(std::string_view permission_id);

}  // namespace tallowby::bridge

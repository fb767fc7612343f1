// The access levels a user can grant the robot on this computer, and the dialog that offers them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tallowby::bridge {

struct AccessLevel {
  std::string_view id;          // passed to the Bridge and the service
  std::string_view menu_label;  // shown in the tray menu
};

inline constexpr std::array<AccessLevel, 3> access_levels = {{
    {"off", "Tallowby only"},
    {"terminal", "Files and terminal"},
    {"full", "Full control"},
}};

// The menu label of an access-level id; nothing for an id outside the table.
std::optional<std::string_view> access_level_label(std::string_view id);

// "Mac" or "PC": the word texts use for this computer.
std::string_view computer_word(bool is_mac);

// The message of the access-level dialog; full control is offered only on a Mac.
std::string access_choice_text(bool is_mac);
// The same, explaining full control wherever it is offered (on Linux the Bridge can see the
// screen and type as well).
std::string access_choice_text(bool is_mac, bool offers_full_control);

}  // namespace tallowby::bridge

#include "core/bridge/access_levels.h"

namespace tallowby::bridge {

std::optional<std::string_view> access_level_label(std::string_view id) {
  for (const AccessLevel& level : access_levels) {
    if (level.id == id) return level.menu_label;
  }
  return std::nullopt;
}

std::string_view computer_word(bool is_mac) { return is_mac ? "Mac" : "PC"; }

std::string access_choice_text(bool is_mac) { return access_choice_text(is_mac, is_mac); }

std::string access_choice_text(bool is_mac, bool offers_full_control) {
  std::string text = "Your robot runs its work on this ";
  text += computer_word(is_mac);
  text +=
      " while Tallowby is open.\n\n"
      "Files and terminal: it can read and change files in its work folder and run commands.";
  if (offers_full_control) text += "\n\nFull control: all of that, plus seeing the screen, clicking and typing.";
  return text;
}

}  // namespace tallowby::bridge

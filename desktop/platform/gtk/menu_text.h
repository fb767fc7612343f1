// Labels of menus, in the application menu and in the tray's exported menu alike.
#pragma once

#include <string>
#include <string_view>

namespace tallowby::desktop::platform::gtk {

// Menu labels take "_" as the mark of a mnemonic; texts from elsewhere (window titles, event
// titles) keep theirs, written as "__".
inline std::string menu_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    escaped += c;
    if (c == '_') escaped += '_';
  }
  return escaped;
}

}  // namespace tallowby::desktop::platform::gtk

// The application menu: a fixed description that a platform turns into its menu bar. Commands
// report their ids to the menu-action dispatcher; standard items are the platform's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/menu/menu.h"

namespace tallowby::menu {

// Items whose title and behaviour are the platform's own.
enum class StandardItem : unsigned char {
  About,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
};

struct Command {
  std::string id;
  std::string label;
  // In GTK's accelerator syntax ("<Primary><Shift>h"); empty for none.
  std::string accelerator;
  bool operator==(const Command&) const = default;
};

struct Standard {
  StandardItem item;
  bool operator==(const Standard&) const = default;
};

using AppMenuEntry = std::variant<Command, Standard, Separator>;

struct AppSubmenu {
  std::string id;  // empty, or "window-menu" for the submenu that lists the windows
  std::string title;
  std::vector<AppMenuEntry> entries;
  bool operator==(const AppSubmenu&) const = default;
};

// The menu bar, left to right. Hide, Hide Others and Show All have no Linux counterpart and are
// left out.
std::vector<AppSubmenu> app_menu();

// The ids of the tray's rows that carry no URL ("agenda-refresh", "show-window", …): offered as
// application actions too, so that the desktop and scripts can reach them without the tray.
std::vector<std::string> tray_action_ids();

// "CmdOrCtrl+Shift+H" → "<Primary><Shift>h": CmdOrCtrl is the platform's primary modifier (Control
// on Linux). Nothing for a key or modifier it does not know.
std::optional<std::string> gtk_accelerator(std::string_view accelerator);

// The submenu that shows the menu-bar item's rows (the agenda, the Bridge, updates), so that they
// are reachable from every window where no tray shows that item. Its rows come and go with the
// tray's.
inline constexpr std::string_view agenda_menu_id = "agenda-menu";

// The id of the application-menu item that follows the update state.
inline constexpr std::string_view app_update_id = "app-update";
// The computer-audio items: one that ends a running capture (enabled only while one runs; the
// tray's row has the same id), and one that forgets every origin the user allowed.
inline constexpr std::string_view stop_computer_audio_id = "stop-computer-audio";
inline constexpr std::string_view forget_computer_audio_id = "forget-computer-audio";

}  // namespace tallowby::menu

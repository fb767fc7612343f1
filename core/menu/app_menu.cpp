#include "core/menu/app_menu.h"

#include <array>
#include <utility>

namespace tallowby::menu {
namespace {

Command command(std::string id, std::string label, std::string_view accelerator = {}) {
  std::string gtk;
  if (!accelerator.empty()) gtk = gtk_accelerator(accelerator).value();
  return {std::move(id), std::move(label), std::move(gtk)};
}

// Key names of the characters the menu's accelerators use, as GTK spells them.
std::optional<std::string> gtk_key(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> named = {{
      {"[", "bracketleft"},
      {"]", "bracketright"},
      {"=", "equal"},
      {"-", "minus"},
      {"+", "plus"},
      {",", "comma"},
      {".", "period"},
      {"/", "slash"},
      {";", "semicolon"},
      {"'", "apostrophe"},
      {"`", "grave"},
      {"\\", "backslash"},
  }};
  for (const auto& [symbol, name] : named) {
    if (key == symbol) return std::string(name);
  }
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
    return std::nullopt;
  }
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    const std::string_view digits = key.substr(1);
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    return std::string(key);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator(std::string_view accelerator) {
  std::string modifiers;
  while (true) {
    const auto plus = accelerator.find('+', 1);  // a "+" key itself is never a separator at the start
    if (plus == std::string_view::npos) break;
    const auto modifier = accelerator.substr(0, plus);
    if (modifier == "CmdOrCtrl" || modifier == "CommandOrControl") {
      modifiers += "<Primary>";
    } else if (modifier == "Ctrl" || modifier == "Control") {
      modifiers += "<Control>";
    } else if (modifier == "Shift") {
      modifiers += "<Shift>";
    } else if (modifier == "Alt" || modifier == "Option") {
      modifiers += "<Alt>";
    } else {
      return std::nullopt;
    }
    accelerator.remove_prefix(plus + 1);
  }
  auto key = gtk_key(accelerator);
  if (!key) return std::nullopt;
  return modifiers + *key;
}

std::vector<std::string> tray_action_ids() {
  using Kind = MenuAction::Kind;
  std::vector<std::string> ids;
  for (const auto kind : {Kind::AgendaRefresh, Kind::ShowWindow, Kind::ToggleLogin, Kind::QuitCompletely,
                          Kind::CheckUpdates, Kind::RestartUpdate, Kind::BridgeSetUp, Kind::BridgePause,
                          Kind::BridgeResume, Kind::BridgePermissions, Kind::KeepRunningAfterQuit}) {
    ids.push_back(action_id({kind, {}}));
  }
  return ids;
}

std::vector<AppSubmenu> app_menu() {
  return {
      {"",
       "Tallowby",
       {Standard{StandardItem::About}, Separator{}, command(std::string(app_update_id), "Check for Updates…"),
        Separator{}, command(std::string(stop_computer_audio_id), "Stop Sharing Computer Audio"),
        command(std::string(forget_computer_audio_id), "Forget Computer Audio Permission"), Separator{},
        command("quit", "Quit Tallowby", "CmdOrCtrl+Q")}},
      {"", "File", {command("new-tab", "New Tab", "CmdOrCtrl+T"), Standard{StandardItem::CloseWindow}}},
      {"",
       "Edit",
       {Standard{StandardItem::Undo}, Standard{StandardItem::Redo}, Separator{}, Standard{StandardItem::Cut},
        Standard{StandardItem::Copy}, Standard{StandardItem::Paste}, Standard{StandardItem::SelectAll}}},
      {"",
       "Navigate",
       {command("home", "Home", "CmdOrCtrl+Shift+H"), command("back", "Back", "CmdOrCtrl+["),
        command("forward", "Forward", "CmdOrCtrl+]"), Separator{},
        command("open-clipboard-link", "Open Link from Clipboard", "CmdOrCtrl+Shift+V"),
        command("copy-link", "Copy Current Link", "CmdOrCtrl+Shift+C"),
        command("open-in-browser", "Open in Browser", "CmdOrCtrl+Shift+O")}},
      {"",
       "View",
       {command("reload", "Reload", "CmdOrCtrl+R"), command("force-reload", "Force Reload", "CmdOrCtrl+Shift+R"),
        command("devtools", "Toggle Developer Tools", "Alt+CmdOrCtrl+I"), Separator{},
        command("zoom-reset", "Actual Size", "CmdOrCtrl+0"), command("zoom-in", "Zoom In", "CmdOrCtrl+="),
        command("zoom-out", "Zoom Out", "CmdOrCtrl+-"), Separator{}, Standard{StandardItem::Fullscreen}}},
      {std::string(agenda_menu_id), "Agenda", {}},
      {"window-menu", "Window", {Standard{StandardItem::Minimize}, Standard{StandardItem::Maximize}}},
  };
}

}  // namespace tallowby::menu

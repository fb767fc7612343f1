// Rows of generated menus (the tray menu), the actions they carry, and how a renderer turns them
// into native items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tallowby::menu {

// What clicking a row does. Every action has a fixed menu id (`action_id`).
struct MenuAction {
  enum class Kind : unsigned char {
    AgendaRefresh,
    ShowWindow,
    ToggleLogin,
    QuitCompletely,
    CheckUpdates,
    RestartUpdate,
    BridgeSetUp,
    BridgePause,
    BridgeResume,
    BridgePermissions,
    KeepRunningAfterQuit,
    StopComputerAudio,
    Open,  // carries `url`
  };
  Kind kind;
  std::string url;  // only for Open

  static MenuAction open(std::string url) { return {Kind::Open, std::move(url)}; }
  bool operator==(const MenuAction&) const = default;
};

struct Item {
  std::string label;
  std::optional<MenuAction> action;  // absent: a disabled, informational line
  bool operator==(const Item&) const = default;
};

struct Check {
  std::string label;
  MenuAction action;
  bool checked = false;
  bool operator==(const Check&) const = default;
};

struct Separator {
  bool operator==(const Separator&) const = default;
};

using MenuRow = std::variant<Item, Check, Separator>;
using MenuRows = std::vector<MenuRow>;

// The menu id of an action: "agenda-refresh", …, or "open:" + the URL verbatim.
std::string action_id(const MenuAction& action);

// The action for a menu id, the inverse of `action_id`; nothing for ids of no action.
std::optional<MenuAction> action_from_id(std::string_view id);

// One native item as a renderer creates it.
struct RenderedItem {
  enum class Type : unsigned char { Normal, Check, Separator };
  Type type = Type::Normal;
  std::string id;    // empty for separators
  std::string text;  // empty for separators
  bool enabled = false;
  bool checked = false;
  bool operator==(const RenderedItem&) const = default;
};

// The rendering rule every renderer of rows follows: actions give their ids, informational
// rows give "row-{n}" with n their 0-based position, check rows are always enabled.
std::vector<RenderedItem> render(const MenuRows& rows);

}  // namespace tallowby::menu

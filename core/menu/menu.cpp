#include "core/menu/menu.h"

#include <array>
#include <string_view>
#include <utility>

namespace tallowby::menu {
namespace {

using Kind = MenuAction::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 12> plain_ids = {{
    {Kind::AgendaRefresh, "agenda-refresh"},
    {Kind::ShowWindow, "show-window"},
    {Kind::ToggleLogin, "toggle-login"},
    {Kind::QuitCompletely, "quit-completely"},
    {Kind::CheckUpdates, "check-updates"},
    {Kind::RestartUpdate, "restart-update"},
    {Kind::BridgeSetUp, "bridge-set-up"},
    {Kind::BridgePause, "bridge-pause"},
    {Kind::BridgeResume, "bridge-resume"},
    {Kind::BridgePermissions, "bridge-permissions"},
    {Kind::KeepRunningAfterQuit, "keep-running-after-quit"},
    {Kind::StopComputerAudio, "stop-computer-audio"},
}};

constexpr std::string_view open_prefix = "open:";

}  // namespace

std::string action_id(const MenuAction& action) {
  if (action.kind == Kind::Open) return std::string(open_prefix) + action.url;
  for (const auto& [kind, id] : plain_ids) {
    if (kind == action.kind) return std::string(id);
  }
  return {};
}

std::optional<MenuAction> action_from_id(std::string_view id) {
  if (id.starts_with(open_prefix)) return MenuAction::open(std::string(id.substr(open_prefix.size())));
  for (const auto& [kind, known] : plain_ids) {
    if (known == id) return MenuAction{kind, {}};
  }
  return std::nullopt;
}

std::vector<RenderedItem> render(const MenuRows& rows) {
  std::vector<RenderedItem> items;
  items.reserve(rows.size());
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const MenuRow& row = rows[n];
    if (const auto* item = std::get_if<Item>(&row)) {
      if (item->action) {
        items.push_back({RenderedItem::Type::Normal, action_id(*item->action), item->label, true, false});
      } else {
        items.push_back({RenderedItem::Type::Normal, "row-" + std::to_string(n), item->label, false, false});
      }
    } else if (const auto* check = std::get_if<Check>(&row)) {
      items.push_back({RenderedItem::Type::Check, action_id(check->action), check->label, true, check->checked});
    } else {
      items.push_back({RenderedItem::Type::Separator, {}, {}, false, false});
    }
  }
  return items;
}

}  // namespace tallowby::menu

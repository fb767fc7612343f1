#include "core/bridge/menu_rows.h"

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/bridge/access_levels.h"
#include "core/bridge/permissions.h"
#include "core/text/utf8.h"

namespace tallowby::bridge {
namespace {

using menu::MenuAction;
using Kind = MenuAction::Kind;

constexpr std::size_t longest_message = 60;
constexpr std::string_view ellipsis = "\u2026";

void push_information(menu::MenuRows& rows, std::string label) {
  rows.push_back(menu::Item{std::move(label), std::nullopt});
}

void push_action(menu::MenuRows& rows, std::string label, Kind kind) {
  rows.push_back(menu::Item{std::move(label), MenuAction{kind, {}}});
}

std::string robot_name(const BridgeMenuView& view) {
  return view.paired ? view.paired->robot_name : std::string("Your robot");
}

std::string access_label(const BridgeMenuView& view) {
  if (!view.paired) return {};
  const auto label = access_level_label(view.paired->local_access);
  return std::string(label ? *label : std::string_view(view.paired->local_access));
}

std::string shortened(const std::string& message) {
  if (text::char_count(message) <= longest_message) return message;
  std::string text(text::trim_end_white_space(text::first_chars(message, longest_message - 1)));
  text += ellipsis;
  return text;
}

}  // namespace

bool menu_reads_status_file(const std::optional<HostedBridge>& state) {
  if (!state) return false;
  if (std::holds_alternative<Running>(*state)) return true;
  const auto* elsewhere = std::get_if<Elsewhere>(&*state);
  return elsewhere && elsewhere->service;
}

BridgeMenuView bridge_menu_view(const std::optional<HostedBridge>& state, std::optional<PairedComputer> paired,
                                const std::optional<BridgeStatusFile>& status, bool is_mac) {
  BridgeMenuView view{state.value_or(Unavailable{}), {}, std::move(paired), std::nullopt, is_mac};
  if (!status || !menu_reads_status_file(state)) return view;
  const bool applies = std::holds_alternative<Running>(view.state) ? status->host == "Tallowby" : status->service;
  if (!applies) return view;
  view.missing_permissions = status->missing_permissions.value_or(std::vector<std::string>{});
  view.permission_app = status->permission_app;
  return view;
}

void push_permission_row(menu::MenuRows& rows, const BridgeMenuView& view, const std::optional<std::string>& app) {
  if (!(view.is_mac || view.asks_permissions) || view.missing_permissions.empty()) return;
  std::string labels;
  for (const std::string& id : view.missing_permissions) {
    if (!labels.empty()) labels += " and ";
    labels += permission_label(id);
  }
  std::string label = "Turn On " + labels;
  if (app) label += " for \u201C" + *app + "\u201D";
  label += ellipsis;
  push_action(rows, std::move(label), Kind::BridgePermissions);
}

menu::MenuRows bridge_menu_rows(const BridgeMenuView& view) {
  const std::string computer(computer_word(view.is_mac));
  menu::MenuRows rows;
  std::visit(
      [&](const auto& state) {
        using State = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<State, Unavailable>) {
          return;
        } else if constexpr (std::is_same_v<State, NotSetUp>) {
          push_action(rows, "Let Your Robot Use This " + computer + std::string(ellipsis), Kind::BridgeSetUp);
        } else if constexpr (std::is_same_v<State, Connecting>) {
          push_information(rows, "Connecting this " + computer + std::string(ellipsis));
        } else if constexpr (std::is_same_v<State, Running>) {
          push_information(rows, robot_name(view) + " can use this " + computer + " \u00B7 " + access_label(view));
          push_permission_row(rows, view, std::nullopt);
          push_action(rows, "Pause Robot on This " + computer, Kind::BridgePause);
        } else if constexpr (std::is_same_v<State, Paused>) {
          push_information(rows, robot_name(view) + " is paused on this " + computer);
          push_action(rows, "Resume Robot", Kind::BridgeResume);
        } else if constexpr (std::is_same_v<State, Elsewhere>) {
          if (!state.service) {
            push_information(rows, robot_name(view) + " runs in a terminal Bridge");
          } else if (view.is_mac) {
            push_information(rows, robot_name(view) + " can use this " + computer + ", even after Tallowby quits");
            push_permission_row(rows, view, view.permission_app);
          } else {
            push_information(rows, robot_name(view) + " runs in the background Bridge");
            push_permission_row(rows, view, view.permission_app);
          }
        } else if constexpr (std::is_same_v<State, Moving>) {
          push_information(rows, "Moving the Bridge into Tallowby" + std::string(ellipsis));
        } else {
          static_assert(std::is_same_v<State, Stopped>);
          push_information(rows, shortened(state.message));
          push_action(rows, "Start Robot Again", Kind::BridgeResume);
        }
        rows.emplace_back(std::in_place_type<menu::Separator>);
      },
      view.state);
  return rows;
}

}  // namespace tallowby::bridge

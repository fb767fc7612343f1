#include "core/menu/menu.h"

#include <gtest/gtest.h>

namespace tallowby::menu {
namespace {

using Kind = MenuAction::Kind;

TEST(ActionId, EveryActionHasItsFixedIdAndMapsBack) {
  const std::vector<std::pair<MenuAction, std::string>> table = {
      {{Kind::AgendaRefresh, {}}, "agenda-refresh"},
      {{Kind::ShowWindow, {}}, "show-window"},
      {{Kind::ToggleLogin, {}}, "toggle-login"},
      {{Kind::QuitCompletely, {}}, "quit-completely"},
      {{Kind::CheckUpdates, {}}, "check-updates"},
      {{Kind::RestartUpdate, {}}, "restart-update"},
      {{Kind::BridgeSetUp, {}}, "bridge-set-up"},
      {{Kind::BridgePause, {}}, "bridge-pause"},
      {{Kind::BridgeResume, {}}, "bridge-resume"},
      {{Kind::BridgePermissions, {}}, "bridge-permissions"},
      {{Kind::KeepRunningAfterQuit, {}}, "keep-running-after-quit"},
      {{Kind::StopComputerAudio, {}}, "stop-computer-audio"},
      {MenuAction::open("https://tallowby.com/e/1?x=a b&y=%20#frag"), "open:https://tallowby.com/e/1?x=a b&y=%20#frag"},
      {MenuAction::open(""), "open:"},
  };
  for (const auto& [action, id] : table) {
    EXPECT_EQ(action_id(action), id);
    EXPECT_EQ(action_from_id(id), action) << id;
  }
  EXPECT_EQ(action_from_id("row-0"), std::nullopt);
  EXPECT_EQ(action_from_id("Open:x"), std::nullopt);
  EXPECT_EQ(action_from_id(""), std::nullopt);
}

TEST(Render, InformationalRowsAreNumberedByPositionAndDisabled) {
  const MenuRows rows = {Item{"Signed out", std::nullopt}, Separator{}, Item{"Nothing today", std::nullopt}};
  const auto items = render(rows);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (RenderedItem{RenderedItem::Type::Normal, "row-0", "Signed out", false, false}));
  EXPECT_EQ(items[1].type, RenderedItem::Type::Separator);
  EXPECT_EQ(items[2], (RenderedItem{RenderedItem::Type::Normal, "row-2", "Nothing today", false, false}));
}

TEST(Render, ActionRowsUseTheirIdsAndCheckRowsAreAlwaysEnabled) {
  const MenuRows rows = {
      Item{"Refresh", MenuAction{Kind::AgendaRefresh, {}}},
      Check{"Open at Login", MenuAction{Kind::ToggleLogin, {}}, false},
      Check{"Keep Running After Quitting Tallowby", MenuAction{Kind::KeepRunningAfterQuit, {}}, true},
      Item{"Join", MenuAction::open("https://tallowby.com/j?a=1#b")},
  };
  const auto items = render(rows);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], (RenderedItem{RenderedItem::Type::Normal, "agenda-refresh", "Refresh", true, false}));
  EXPECT_EQ(items[1], (RenderedItem{RenderedItem::Type::Check, "toggle-login", "Open at Login", true, false}));
  EXPECT_EQ(items[2], (RenderedItem{RenderedItem::Type::Check, "keep-running-after-quit",
                                    "Keep Running After Quitting Tallowby", true, true}));
  EXPECT_EQ(items[3].id, "open:https://tallowby.com/j?a=1#b");
  EXPECT_TRUE(items[3].enabled);
}

}  // namespace
}  // namespace tallowby::menu

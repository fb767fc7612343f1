#include "core/menu/app_menu.h"

#include <gtest/gtest.h>

#include <set>

namespace tallowby::menu {
namespace {

TEST(GtkAccelerator, TranslatesTheMenuShortcuts) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"CmdOrCtrl+Q", "<Primary>q"},
      {"CmdOrCtrl+Shift+H", "<Primary><Shift>h"},
      {"CmdOrCtrl+[", "<Primary>bracketleft"},
      {"CmdOrCtrl+]", "<Primary>bracketright"},
      {"Alt+CmdOrCtrl+I", "<Alt><Primary>i"},
      {"CmdOrCtrl+0", "<Primary>0"},
      {"CmdOrCtrl+=", "<Primary>equal"},
      {"CmdOrCtrl+-", "<Primary>minus"},
      {"CmdOrCtrl++", "<Primary>plus"},
      {"F11", "F11"},
  };
  for (const auto& [given, expected] : table) EXPECT_EQ(gtk_accelerator(given), expected) << given;
  for (const char* bad : {"", "CmdOrCtrl+", "Hyper+Q", "CmdOrCtrl+Space", "CmdOrCtrl+é", "F1x"}) {
    EXPECT_EQ(gtk_accelerator(bad), std::nullopt) << bad;
  }
}

TEST(AppMenu, HasTheSubmenusCommandsAndShortcutsInOrder) {
  const auto menu = app_menu();
  std::vector<std::string> titles;
  std::vector<std::string> commands;
  std::set<std::string> accelerators;
  for (const auto& submenu : menu) {
    titles.push_back(submenu.title);
    for (const auto& entry : submenu.entries) {
      if (const auto* c = std::get_if<Command>(&entry)) {
        commands.push_back(c->id + " " + c->label + " " + c->accelerator);
        if (!c->accelerator.empty()) {
          EXPECT_TRUE(accelerators.insert(c->accelerator).second) << "shortcut used twice: " << c->accelerator;
        }
      }
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Tallowby", "File", "Edit", "Navigate", "View", "Agenda", "Window"}));
  EXPECT_EQ(commands, (std::vector<std::string>{
                          "app-update Check for Updates… ",
                          "stop-computer-audio Stop Sharing Computer Audio ",
                          "forget-computer-audio Forget Computer Audio Permission ",
                          "quit Quit Tallowby <Primary>q",
                          "new-tab New Tab <Primary>t",
                          "home Home <Primary><Shift>h",
                          "back Back <Primary>bracketleft",
                          "forward Forward <Primary>bracketright",
                          "open-clipboard-link Open Link from Clipboard <Primary><Shift>v",
                          "copy-link Copy Current Link <Primary><Shift>c",
                          "open-in-browser Open in Browser <Primary><Shift>o",
                          "reload Reload <Primary>r",
                          "force-reload Force Reload <Primary><Shift>r",
                          "devtools Toggle Developer Tools <Alt><Primary>i",
                          "zoom-reset Actual Size <Primary>0",
                          "zoom-in Zoom In <Primary>equal",
                          "zoom-out Zoom Out <Primary>minus",
                      }));
  EXPECT_EQ(menu.back().id, "window-menu");
  // Filled in with the menu-bar item's rows as they change.
  EXPECT_EQ(menu[5].id, agenda_menu_id);
  EXPECT_TRUE(menu[5].entries.empty());
  EXPECT_EQ(menu[2].entries,
            (std::vector<AppMenuEntry>{Standard{StandardItem::Undo}, Standard{StandardItem::Redo}, Separator{},
                                       Standard{StandardItem::Cut}, Standard{StandardItem::Copy},
                                       Standard{StandardItem::Paste}, Standard{StandardItem::SelectAll}}));
}

}  // namespace
}  // namespace tallowby::menu

#include "core/menu/zoom.h"

namespace tallowby::menu {
namespace {

TEST(Zoom, StepsThroughTheLevelsAndStopsAtTheEnds) {
  struct Case {
    const char* id;
    double from, to;
  };
  const Case table[] = {
      {"zoom-in", 1.0, 1.1},   {"zoom-in", 0.95, 1.0},    {"zoom-in", 1.0995, 1.25}, {"zoom-in", 0.1, 0.5},
      {"zoom-in", 2.9995, 2.9995}, {"zoom-in", 3.0, 3.0}, {"zoom-in", 7.0, 7.0},     {"zoom-out", 1.0, 0.9},
      {"zoom-out", 0.67, 0.5}, {"zoom-out", 0.5, 0.5},    {"zoom-out", 0.5005, 0.5005}, {"zoom-out", 9.0, 3.0},
      {"zoom-reset", 2.5, 1.0}, {"zoom-reset", 1.0, 1.0},
  };
  for (const auto& c : table) {
    const auto next = next_zoom(c.id, c.from);
    ASSERT_TRUE(next.has_value()) << c.id;
    EXPECT_DOUBLE_EQ(*next, c.to) << c.id << " from " << c.from;
  }
  EXPECT_EQ(next_zoom("zoom", 1.0), std::nullopt);
}

}  // namespace
}  // namespace tallowby::menu

namespace tallowby::menu {
namespace {

TEST(TrayActions, EveryFixedTrayIdOnceAndNoneThatAMenuCommandUses) {
  const auto ids = tray_action_ids();
  EXPECT_EQ(ids.size(), 11u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  std::set<std::string> commands;
  for (const auto& submenu : app_menu()) {
    for (const auto& entry : submenu.entries) {
      if (const auto* c = std::get_if<Command>(&entry)) commands.insert(c->id);
    }
  }
  for (const auto& id : ids) {
    const auto action = action_from_id(id);
    ASSERT_TRUE(action.has_value()) << id;
    EXPECT_NE(action->kind, MenuAction::Kind::Open);
    EXPECT_FALSE(commands.contains(id)) << id;
  }
}

}  // namespace
}  // namespace tallowby::menu

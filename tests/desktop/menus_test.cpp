#include "desktop/lifecycle/keep_running.h"
#include "desktop/menus/actions.h"
#include "desktop/tabs/close.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

class MenuActions : public ShellTest {
 protected:
  void update(const updates::UpdateEvent& event) {
    auto state = shell().updates();
    *state = state->apply(event);
  }
};

TEST_F(MenuActions, FrontTabActionsGoToTheFrontTab) {
  open_tab("https://tallowby.com/events/1");
  open_tab("https://tallowby.com/events/2");
  events().window_focused("tab-1");
  struct Case {
    const char* id;
    const char* effect;
  };
  const Case cases[] = {
      {"home", "load tab-1 https://tallowby.com/dashboard"},
      {"back", "back tab-1"},
      {"forward", "forward tab-1"},
      {"copy-link", "write-clipboard https://tallowby.com/events/1"},
      {"open-in-browser", "open https://tallowby.com/events/1"},
      {"open-clipboard-link", "read-clipboard"},
  };
  for (const auto& c : cases) {
    platform_.log.clear();
    events().menu_action(c.id);
    runtime_.run_until_idle();
    EXPECT_TRUE(platform_.logged(c.effect)) << c.id;
    for (const auto& entry : platform_.log) EXPECT_EQ(entry.find("tab-2"), std::string::npos) << c.id << ": " << entry;
  }
}

TEST_F(MenuActions, WithoutTabsFrontTabActionsDoNothing) {
  shell();
  for (const char* id : {"home", "back", "forward", "copy-link", "open-in-browser", "open-clipboard-link", "reload",
                         "force-reload", "devtools", "zoom-in", "row-3", "bridge-pause", "no-such-id", ""}) {
    platform_.log.clear();
    events().menu_action(id);
    runtime_.run_until_idle();
    EXPECT_THAT(platform_.log, IsEmpty()) << id;
  }
}

TEST_F(MenuActions, ViewActionsFollowTheFocusedWindowThenTheFrontTab) {
  open_tab();
  open_tab();
  events().window_focused("tab-1");
  platform::WindowFeatures features;
  features.width = 500;
  features.height = 600;
  features.user_gesture = true;
  ASSERT_TRUE(events().new_window_requested("tab-1", "https://accounts.google.com/o/oauth2", features));
  runtime_.run_until_idle();
  platform_.focused = "popup-3";

  platform_.log.clear();
  events().menu_action("reload");
  events().menu_action("force-reload");
  events().menu_action("devtools");
  EXPECT_THAT(platform_.log, ElementsAre("reload popup-3", "reload-from-origin popup-3", "inspector popup-3"))
      << "a pop-up's view is reloaded directly";

  platform_.focused = "tab-2";
  platform_.log.clear();
  events().menu_action("reload");
  EXPECT_TRUE(platform_.logged("snapshot tab-2")) << "a tab reloads through its page action";
  EXPECT_TRUE(platform_.logged("reload tab-2"));

  platform_.focused.reset();
  platform_.log.clear();
  events().menu_action("devtools");
  EXPECT_THAT(platform_.log, ElementsAre("inspector tab-1")) << "no focus: the front tab";
}

// The application menu's standard items (Close Window, the editing commands, full screen) act on
// the focused window; with none focused the platform asks for the front tab, never a pop-up.
TEST_F(MenuActions, WithNothingFocusedStandardItemsAskForTheFrontTab) {
  shell();
  EXPECT_EQ(events().front_tab(), std::nullopt) << "no tab";
  open_tab();
  open_tab();
  EXPECT_EQ(events().front_tab(), "tab-2") << "the newest";
  events().window_focused("tab-1");
  EXPECT_EQ(events().front_tab(), "tab-1");
  platform::WindowFeatures features;
  features.width = 500;
  features.height = 600;
  features.user_gesture = true;
  ASSERT_TRUE(events().new_window_requested("tab-1", "https://accounts.google.com/o/oauth2", features));
  runtime_.run_until_idle();
  events().window_focused("popup-3");
  EXPECT_EQ(events().front_tab(), "tab-1") << "the last tab in front, not the pop-up";
  tabs::finish_close(shell(), "tab-1", nullptr);
  EXPECT_EQ(events().front_tab(), "tab-2");
}

TEST_F(MenuActions, ZoomStepsTheTargetView) {
  open_tab();
  const std::vector<std::pair<std::string, double>> steps = {
      {"zoom-in", 1.1}, {"zoom-in", 1.25}, {"zoom-out", 1.1}, {"zoom-reset", 1.0}, {"zoom-out", 0.9},
  };
  for (const auto& [id, expected] : steps) {
    events().menu_action(id);
    EXPECT_DOUBLE_EQ(platform_.zoom("tab-1").value(), expected) << id;
  }
}

TEST_F(MenuActions, NewTabAndOpenRows) {
  open_tab("https://tallowby.com/events/1");
  events().menu_action("new-tab");
  runtime_.run_until_idle();
  EXPECT_THAT(labels(), ElementsAre("tab-1", "tab-2"));
  EXPECT_EQ(record("tab-2")->url, "https://tallowby.com/dashboard");

  platform_.log.clear();
  events().menu_action("open:https://tallowby.com/events/1");
  runtime_.run_until_idle();
  EXPECT_THAT(labels(), ElementsAre("tab-1", "tab-2")) << "the tab that shows it already is brought forward";
  EXPECT_TRUE(platform_.logged("present tab-1"));

  CapturedStderr err;
  platform_.create_error = "no display";
  events().menu_action("new-tab");
  EXPECT_EQ(err.text(), "shell: could not open a tab: no display\n");
}

TEST_F(MenuActions, SettingsRowsToggleAndRedrawTheTray) {
  app::setup(shell());
  runtime_.run_until_idle();
  const auto menus = platform_.tray_menus.size();

  events().menu_action("keep-running-after-quit");
  EXPECT_TRUE(keep_running::is_on(data_dir_));
  EXPECT_EQ(platform_.tray_menus.size(), menus + 1) << "the check row changed";
  events().menu_action("keep-running-after-quit");
  EXPECT_FALSE(keep_running::is_on(data_dir_));

  EXPECT_THAT(login_item_.calls, ElementsAre("enable")) << "keep-running registered the login item";
  login_item_.calls.clear();
  login_item_.enabled = false;
  events().menu_action("toggle-login");
  events().menu_action("toggle-login");
  login_item_.query_error = "unreadable";
  events().menu_action("toggle-login");
  EXPECT_THAT(login_item_.calls, ElementsAre("enable", "disable", "enable"));
}

TEST_F(MenuActions, TheUpdateItemMirrorsTheUpdateRow) {
  app::setup(shell());
  EXPECT_EQ(platform_.app_menu_items["app-update"], std::make_pair(std::string("Check for Updates…"), true));

  update(updates::CheckStarted{});
  menus::sync_update_row(shell());
  EXPECT_EQ(platform_.app_menu_items["app-update"], std::make_pair(std::string("Checking for Updates…"), false));

  open_tab();
  update(updates::DownloadStarted{"0.4.0"});
  update(updates::Installed{});
  menus::sync_update_row(shell());
  EXPECT_EQ(platform_.app_menu_items["app-update"],
            std::make_pair(std::string("Restart to Update to Tallowby 0.4.0"), true));
  events().menu_action("app-update");
  EXPECT_TRUE(shell().lifecycle()->restart_after) << "a ready update restarts";
}

}  // namespace
}  // namespace tallowby::desktop::testing

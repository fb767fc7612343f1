#include "desktop/platform/gtk/app_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowby::desktop::platform::gtk {
namespace {

using menu::AppSubmenu;
using menu::Command;
using menu::Separator;
using menu::Standard;
using menu::StandardItem;

// A registered application (GTK needs a display), whose menu bar and actions are inspected
// through the GMenuModel and GActionGroup interfaces.
class AppMenuBarTest : public ::testing::Test {
 protected:
  // One application for the whole suite: a registered application cannot register again.
  static void SetUpTestSuite() {
    app_ = gtk_application_new("app.tallowby.menutest", G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
      FAIL() << (error ? error->message : "the application did not register");
    }
  }
  void SetUp() override {
    ASSERT_TRUE(g_application_get_is_registered(G_APPLICATION(app_)));
    bar_ = std::make_unique<AppMenuBar>(app_, AppMenuBar::Handlers{
                                                  .command = [this](const std::string& id) { commands_.push_back(id); },
                                                  .standard = [this](StandardItem item) { standards_.push_back(item); },
                                                  .focus_window = [this](const std::string& w) { focused_.push_back(w); },
                                              });
  }
  void TearDown() override { bar_.reset(); }

  GMenuModel* menubar() const { return gtk_application_get_menubar(app_); }

  static std::string attribute(GMenuModel* model, int index, const char* name) {
    char* value = nullptr;
    if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return "<none>";
    std::string text(value);
    g_free(value);
    return text;
  }
  static GMenuModel* link(GMenuModel* model, int index, const char* name) {
    GMenuModel* linked = g_menu_model_get_item_link(model, index, name);
    if (linked) g_object_unref(linked);  // the parent model keeps it alive
    return linked;
  }
  // The submenu at `index` of the menu bar, and its section `section`.
  GMenuModel* section(int index, int section) const {
    return link(link(menubar(), index, G_MENU_LINK_SUBMENU), section, G_MENU_LINK_SECTION);
  }
  std::vector<std::string> accels(const char* action) const {
    std::vector<std::string> found;
    char** list = gtk_application_get_accels_for_action(app_, action);
    for (char** a = list; a && *a; ++a) found.emplace_back(*a);
    g_strfreev(list);
    return found;
  }
  void activate(const char* action, GVariant* parameter = nullptr) {
    g_action_group_activate_action(G_ACTION_GROUP(app_), action, parameter);
  }

  static std::vector<AppSubmenu> sample() {
    return {
        {"", "App", {Standard{StandardItem::About}, Separator{}, Command{"quit", "Quit", "<Primary>q"}}},
        {"", "Edit", {Standard{StandardItem::Undo}, Standard{StandardItem::Copy}, Separator{}, Separator{},
                      Command{"app-update", "Check for Updates", ""}}},
        {"window-menu", "Window", {Standard{StandardItem::Minimize}, Standard{StandardItem::CloseWindow}}},
    };
  }

  static inline GtkApplication* app_ = nullptr;
  std::unique_ptr<AppMenuBar> bar_;
  std::vector<std::string> commands_;
  std::vector<StandardItem> standards_;
  std::vector<std::string> focused_;
};

TEST_F(AppMenuBarTest, BuildsOneSubmenuPerEntryWithSectionsBetweenSeparators) {
  ASSERT_EQ(bar_->install(sample()), std::nullopt);
  ASSERT_NE(menubar(), nullptr);
  ASSERT_EQ(g_menu_model_get_n_items(menubar()), 3);
  EXPECT_EQ(attribute(menubar(), 0, G_MENU_ATTRIBUTE_LABEL), "App");
  EXPECT_EQ(attribute(menubar(), 2, G_MENU_ATTRIBUTE_LABEL), "Window");

  GMenuModel* app_menu = link(menubar(), 0, G_MENU_LINK_SUBMENU);
  ASSERT_EQ(g_menu_model_get_n_items(app_menu), 2);
  EXPECT_EQ(attribute(section(0, 0), 0, G_MENU_ATTRIBUTE_LABEL), "About Tallowby");
  EXPECT_EQ(attribute(section(0, 0), 0, G_MENU_ATTRIBUTE_ACTION), "app.about");
  EXPECT_EQ(attribute(section(0, 1), 0, G_MENU_ATTRIBUTE_ACTION), "app.quit");

  // Two separators in a row make no empty section.
  GMenuModel* edit_menu = link(menubar(), 1, G_MENU_LINK_SUBMENU);
  EXPECT_EQ(g_menu_model_get_n_items(edit_menu), 2);
  EXPECT_EQ(attribute(section(1, 0), 1, G_MENU_ATTRIBUTE_LABEL), "Copy");
}

TEST_F(AppMenuBarTest, EditingKeysAreShownButNotBound) {
  ASSERT_EQ(bar_->install(sample()), std::nullopt);
  EXPECT_EQ(attribute(section(1, 0), 0, "accel"), "<Primary>z");
  EXPECT_EQ(attribute(section(1, 0), 1, "accel"), "<Primary>c");
  EXPECT_TRUE(accels("app.copy").empty());
  EXPECT_TRUE(accels("app.undo").empty());
  EXPECT_EQ(accels("app.close-window"), std::vector<std::string>{"<Primary>w"});
  EXPECT_EQ(accels("app.quit"), std::vector<std::string>{"<Primary>q"});
  EXPECT_TRUE(accels("app.app-update").empty());
}

TEST_F(AppMenuBarTest, ActionsReachTheirHandlers) {
  ASSERT_EQ(bar_->install(sample()), std::nullopt);
  activate("quit");
  activate("copy");
  activate("close-window");
  bar_->add_window("tab-4", "Four");
  activate("focus-window", g_variant_new_string("tab-4"));
  EXPECT_EQ(commands_, std::vector<std::string>{"quit"});
  EXPECT_EQ(standards_, (std::vector<StandardItem>{StandardItem::Copy, StandardItem::CloseWindow}));
  EXPECT_EQ(focused_, std::vector<std::string>{"tab-4"});
  // Only the standard items the menu shows have actions.
  EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(app_), "fullscreen"));
}

TEST_F(AppMenuBarTest, WindowListFollowsCreationTitlesAndClosing) {
  bar_->add_window("tab-10", "Ten");
  ASSERT_EQ(bar_->install(sample()), std::nullopt);
  bar_->add_window("tab-2", "Two_words");
  bar_->add_window("tab-3", "Three");
  bar_->retitle_window("tab-2", "Second");
  bar_->remove_window("tab-3");
  GMenuModel* windows = section(2, 1);
  ASSERT_EQ(g_menu_model_get_n_items(windows), 2);
  EXPECT_EQ(attribute(windows, 0, G_MENU_ATTRIBUTE_LABEL), "Ten");
  EXPECT_EQ(attribute(windows, 0, G_MENU_ATTRIBUTE_TARGET), "tab-10");
  EXPECT_EQ(attribute(windows, 1, G_MENU_ATTRIBUTE_LABEL), "Second");
  EXPECT_EQ(attribute(windows, 1, G_MENU_ATTRIBUTE_ACTION), "app.focus-window");
  bar_->retitle_window("tab-10", "snake_case");
  EXPECT_EQ(attribute(windows, 0, G_MENU_ATTRIBUTE_LABEL), "snake__case");  // not a mnemonic
}

TEST_F(AppMenuBarTest, CommandTextAndStateChangeInPlace) {
  ASSERT_EQ(bar_->install(sample()), std::nullopt);
  bar_->set_command("app-update", "Restart to Update", false);
  GMenuModel* edit = section(1, 1);
  ASSERT_EQ(g_menu_model_get_n_items(edit), 1);
  EXPECT_EQ(attribute(edit, 0, G_MENU_ATTRIBUTE_LABEL), "Restart to Update");
  EXPECT_EQ(attribute(edit, 0, G_MENU_ATTRIBUTE_ACTION), "app.app-update");
  EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(app_), "app-update"));
  activate("app-update");
  EXPECT_TRUE(commands_.empty());
  bar_->set_command("app-update", "Check for Updates", true);
  EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(app_), "app-update"));
  bar_->set_command("no-such-item", "x", true);
  EXPECT_EQ(g_menu_model_get_n_items(edit), 1);
}

TEST_F(AppMenuBarTest, RefusesMenusItCannotBuildAndKeepsTheOldOne) {
  ASSERT_EQ(bar_->install(sample()), std::nullopt);
  GMenuModel* before = menubar();
  EXPECT_NE(bar_->install({{"", "A", {Command{"bad name", "x", ""}}}}), std::nullopt);
  EXPECT_NE(bar_->install({{"", "A", {Command{"copy", "x", ""}}}}), std::nullopt);
  EXPECT_NE(bar_->install({{"", "A", {Command{"a", "x", ""}, Command{"a", "y", ""}}}}), std::nullopt);
  EXPECT_NE(bar_->install({{"", "A", {Command{"a", "x", "<Primary>nosuchkey"}}}}), std::nullopt);
  EXPECT_EQ(menubar(), before);
  EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(app_), "quit"));
}

TEST_F(AppMenuBarTest, InstallingAgainReplacesTheActions) {
  ASSERT_EQ(bar_->install(sample()), std::nullopt);
  ASSERT_EQ(bar_->install({{"", "Other", {Command{"new-tab", "New Tab", "<Primary>t"}}}}), std::nullopt);
  EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(app_), "quit"));
  EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(app_), "focus-window"));
  EXPECT_TRUE(accels("app.quit").empty());
  EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(app_), "new-tab"));
  bar_.reset();
  EXPECT_EQ(menubar(), nullptr);
  EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(app_), "new-tab"));
}

TEST_F(AppMenuBarTest, MoreActionsReportLikeCommandsAndTakeNoNameTwice) {
  ASSERT_EQ(bar_->install(sample(), {"show-window", "quit", "copy", "show-window", "not valid"}), std::nullopt);
  activate("show-window");
  activate("quit");
  activate("copy");
  EXPECT_EQ(commands_, (std::vector<std::string>{"show-window", "quit"}));
  EXPECT_EQ(standards_, std::vector<StandardItem>{StandardItem::Copy});
  EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(app_), "not valid"));
  bar_.reset();
  EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(app_), "show-window"));
}

}  // namespace
}  // namespace tallowby::desktop::platform::gtk

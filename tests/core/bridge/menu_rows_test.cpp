#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bridge/menu_rows.h"

namespace tallowby::bridge {
namespace {

using menu::MenuAction;
using menu::MenuRow;
using menu::MenuRows;
using Kind = MenuAction::Kind;

MenuRow info(std::string label) { return menu::Item{std::move(label), std::nullopt}; }
MenuRow action(std::string label, Kind kind) { return menu::Item{std::move(label), MenuAction{kind, {}}}; }
const MenuRow separator = menu::Separator{};

const PairedComputer juniper{"https://tallowby.com", "Studio", "Juniper", "terminal"};

TEST(BridgeMenuRows, RowsForEachState) {
  struct Case {
    const char* name;
    BridgeMenuView view;
    MenuRows expected;
  };
  const std::vector<std::string> both = {"screenRecording", "accessibility"};
  const Case cases[] = {
      {"unavailable", {Unavailable{}, both, juniper, "Tallowby", true}, {}},
      {"not set up, Mac", {NotSetUp{}, {}, std::nullopt, std::nullopt, true},
       {action("Let Your Robot Use This Mac\u2026", Kind::BridgeSetUp), separator}},
      {"not set up, PC", {NotSetUp{}, {}, std::nullopt, std::nullopt, false},
       {action("Let Your Robot Use This PC\u2026", Kind::BridgeSetUp), separator}},
      {"connecting", {Connecting{}, {}, std::nullopt, std::nullopt, false}, {info("Connecting this PC\u2026"), separator}},
      {"running without a configuration", {Running{}, {}, std::nullopt, std::nullopt, true},
       {info("Your robot can use this Mac \u00B7 "), action("Pause Robot on This Mac", Kind::BridgePause), separator}},
      {"running, permissions missing: the row never names an app", {Running{}, both, juniper, "Tallowby", true},
       {info("Juniper can use this Mac \u00B7 Files and terminal"),
        action("Turn On Screen Recording and Accessibility\u2026", Kind::BridgePermissions),
        action("Pause Robot on This Mac", Kind::BridgePause), separator}},
      {"running on a PC: no permission row", {Running{}, both, juniper, std::nullopt, false},
       {info("Juniper can use this PC \u00B7 Files and terminal"), action("Pause Robot on This PC", Kind::BridgePause),
        separator}},
      {"running, access id outside the table",
       {Running{}, {}, PairedComputer{"https://tallowby.com", "Studio", "Juniper", "root"}, std::nullopt, false},
       {info("Juniper can use this PC \u00B7 root"), action("Pause Robot on This PC", Kind::BridgePause), separator}},
      {"paused", {Paused{}, {}, juniper, std::nullopt, false},
       {info("Juniper is paused on this PC"), action("Resume Robot", Kind::BridgeResume), separator}},
      {"terminal Bridge", {Elsewhere{false}, both, juniper, "Terminal", true},
       {info("Juniper runs in a terminal Bridge"), separator}},
      {"background Bridge on a Mac", {Elsewhere{true}, {"accessibility"}, juniper, "Terminal", true},
       {info("Juniper can use this Mac, even after Tallowby quits"),
        action("Turn On Accessibility for \u201CTerminal\u201D\u2026", Kind::BridgePermissions), separator}},
      {"background Bridge on a Mac, unknown permission, no app", {Elsewhere{true}, {"camera"}, std::nullopt, std::nullopt, true},
       {info("Your robot can use this Mac, even after Tallowby quits"),
        action("Turn On camera\u2026", Kind::BridgePermissions), separator}},
      {"background Bridge on a Mac, nothing missing", {Elsewhere{true}, {}, juniper, "Terminal", true},
       {info("Juniper can use this Mac, even after Tallowby quits"), separator}},
      {"background Bridge on a PC", {Elsewhere{true}, both, juniper, "Terminal", false},
       {info("Juniper runs in the background Bridge"), separator}},
      {"running on a Linux PC, which asks for permissions too", {Running{}, both, juniper, "Tallowby", false, true},
       {info("Juniper can use this PC \u00B7 Files and terminal"),
        action("Turn On Screen Recording and Accessibility\u2026", Kind::BridgePermissions),
        action("Pause Robot on This PC", Kind::BridgePause), separator}},
      {"background Bridge on a Linux PC", {Elsewhere{true}, {"accessibility"}, juniper, "Terminal", false, true},
       {info("Juniper runs in the background Bridge"),
        action("Turn On Accessibility for \u201CTerminal\u201D\u2026", Kind::BridgePermissions), separator}},
      {"background Bridge on a Linux PC, nothing missing", {Elsewhere{true}, {}, juniper, "Terminal", false, true},
       {info("Juniper runs in the background Bridge"), separator}},
      {"moving", {Moving{}, {}, juniper, std::nullopt, true}, {info("Moving the Bridge into Tallowby\u2026"), separator}},
      {"stopped", {Stopped{"The Bridge stopped"}, {}, juniper, std::nullopt, false},
       {info("The Bridge stopped"), action("Start Robot Again", Kind::BridgeResume), separator}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridge_menu_rows(c.view), c.expected);
  }
}

TEST(BridgeMenuRows, StoppedMessagesAreShortenedToSixtyCharacters) {
  const std::string sixty(60, 'x');
  const std::string e_acute = "\u00E9";
  std::string sixty_accented;
  for (int n = 0; n < 60; ++n) sixty_accented += e_acute;

  struct Case {
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {sixty, sixty},
      {sixty + "y", std::string(59, 'x') + "\u2026"},
      {std::string(58, 'x') + "  tail", std::string(58, 'x') + "\u2026"},
      {std::string(58, 'x') + "\u00A0\u3000tail", std::string(58, 'x') + "\u2026"},
      {sixty_accented, sixty_accented},
      {sixty_accented + e_acute, sixty_accented.substr(0, 59 * e_acute.size()) + "\u2026"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const MenuRows rows = bridge_menu_rows({Stopped{c.message}, {}, std::nullopt, std::nullopt, true});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], info(c.shown));
  }
}

TEST(BridgeMenuRows, PermissionRowIsAppendedOnlyOnAMacWithPermissionsMissing) {
  const MenuRows existing = {info("Earlier row")};
  struct Case {
    const char* name;
    BridgeMenuView view;
    std::optional<std::string> app;
    MenuRows expected;
  };
  const Case cases[] = {
      {"nothing missing", {Running{}, {}, std::nullopt, std::nullopt, true}, "Terminal", existing},
      {"not a Mac", {Running{}, {"accessibility"}, std::nullopt, std::nullopt, false}, "Terminal", existing},
      {"the app given, not the view's", {Running{}, {"accessibility", "screenRecording"}, std::nullopt, "Other", true},
       "Terminal",
       {info("Earlier row"),
        action("Turn On Accessibility and Screen Recording for \u201CTerminal\u201D\u2026", Kind::BridgePermissions)}},
      {"three ids in list order", {Running{}, {"x", "accessibility", "y"}, std::nullopt, std::nullopt, true},
       std::nullopt,
       {info("Earlier row"), action("Turn On x and Accessibility and y\u2026", Kind::BridgePermissions)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuRows rows = existing;
    push_permission_row(rows, c.view, c.app);
    EXPECT_EQ(rows, c.expected);
  }
}

TEST(BridgeMenuView, StatusFileCountsOnlyForTheBridgeItDescribes) {
  const BridgeStatusFile ours{4188, false, "Tallowby", std::vector<std::string>{"accessibility"}, "Tallowby"};
  const BridgeStatusFile hostless{4188, false, std::nullopt, std::vector<std::string>{"accessibility"}, "Tallowby"};
  const BridgeStatusFile service{977, true, std::nullopt, std::vector<std::string>{"screenRecording"}, "Terminal"};
  const BridgeStatusFile service_nothing_missing{977, true, std::nullopt, std::nullopt, std::nullopt};

  struct Case {
    const char* name;
    std::optional<HostedBridge> state;
    std::optional<BridgeStatusFile> status;
    bool reads;
    std::vector<std::string> missing;
    std::optional<std::string> app;
  };
  const Case cases[] = {
      {"running, our child", Running{}, ours, true, {"accessibility"}, "Tallowby"},
      {"running, host missing", Running{}, hostless, true, {}, std::nullopt},
      {"running, a service's file", Running{}, service, true, {}, std::nullopt},
      {"running, no file", Running{}, std::nullopt, true, {}, std::nullopt},
      {"background service", Elsewhere{true}, service, true, {"screenRecording"}, "Terminal"},
      {"background service, nothing missing", Elsewhere{true}, service_nothing_missing, true, {}, std::nullopt},
      {"background service, a terminal's file", Elsewhere{true}, ours, true, {}, std::nullopt},
      {"terminal Bridge", Elsewhere{false}, service, false, {}, std::nullopt},
      {"paused", Paused{}, ours, false, {}, std::nullopt},
      {"not yet known", std::nullopt, ours, false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menu_reads_status_file(c.state), c.reads);
    const BridgeMenuView view = bridge_menu_view(c.state, juniper, c.status, true);
    EXPECT_EQ(view.state, c.state.value_or(Unavailable{}));
    EXPECT_EQ(view.paired, juniper);
    EXPECT_EQ(view.missing_permissions, c.missing);
    EXPECT_EQ(view.permission_app, c.app);
    EXPECT_TRUE(view.is_mac);
  }
}

TEST(BridgeMenuView, RunningWithAHostlessStatusFileShowsNoPermissionRow) {
  const BridgeStatusFile hostless{4188, false, std::nullopt, std::vector<std::string>{"accessibility"}, std::nullopt};
  const MenuRows expected = {info("Your robot can use this Mac \u00B7 "),
                             action("Pause Robot on This Mac", Kind::BridgePause), separator};
  EXPECT_EQ(bridge_menu_rows(bridge_menu_view(Running{}, std::nullopt, hostless, true)), expected);
  EXPECT_EQ(bridge_menu_rows(bridge_menu_view(std::nullopt, juniper, hostless, true)), MenuRows{});
}

}  // namespace
}  // namespace tallowby::bridge

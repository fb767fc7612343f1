// The start: the first window is the only work before its first page; the menu-bar item, the
// header refresher and the update schedule follow it in that order.
#include <algorithm>
#include <chrono>

#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char feed_url[] = "https://updates.example/latest.json";

class Setup : public ShellTest {
 protected:
  Setup() { configure(environment()); }

  static config::Environment environment(config::Environment more = {}) {
    more.emplace("TALLOWBY_DESKTOP_UPDATE_FEED", feed_url);
    more.emplace("TALLOWBY_DESKTOP_SESSION", "s1");
    return more;
  }
  std::size_t feed_requests() const {
    return std::count_if(http_.requests.begin(), http_.requests.end(),
                         [&](const auto& request) { return request.url == feed_url; });
  }
  std::size_t agenda_requests() const { return http_.requests.size() - feed_requests(); }
  // Where `entry` first shows in the platform's log; the log's size when it never does.
  std::size_t position(const std::string& entry) const {
    const auto& log = platform_.log;
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
  }
};

TEST_F(Setup, OnlyTheFirstWindowComesBeforeItsFirstPage) {
  platform_.hold_first_pages = true;
  CapturedStderr failures;  // no answers are scripted: the fetch and the check fail
  ASSERT_EQ(app::setup(shell()), std::nullopt);
  runtime_.advance(10s);
  EXPECT_THAT(platform_.log, ElementsAre("accessory", "app-menu", "app-menu-item app-update Check for Updates…",
                                         "app-menu-item stop-computer-audio Stop Sharing Computer Audio (disabled)",
                                         "create tab-1", "regular", "after-first-page tab-1", "present tab-1"));
  EXPECT_EQ(agenda_requests(), 0u);
  EXPECT_EQ(feed_requests(), 0u);
  EXPECT_THAT(platform_.scripts, IsEmpty()) << "no header refresh before the first page";

  platform_.show_first_page("tab-1");
  runtime_.run_until_idle();
  // The menu-bar item (drawn at once, its first fetch on a worker), then the header refresher's
  // first tick.
  EXPECT_LT(position("first-page tab-1"), position("tray tallowby-agenda"));
  EXPECT_LT(position("tray tallowby-agenda"), position("tray-menu"));
  EXPECT_LT(position("tray-menu"), position("script header-1"));
  EXPECT_LT(position("script header-1"), platform_.log.size());
  EXPECT_EQ(agenda_requests(), 1u);
  // The update schedule counts from the first page, not from the start.
  runtime_.advance(20s - 1ms);
  EXPECT_EQ(feed_requests(), 0u);
  runtime_.advance(1ms);
  EXPECT_EQ(feed_requests(), 1u);
}

// What each way of starting installs, and when.
TEST_F(Setup, HiddenAndAgendaDumpStarts) {
  struct Case {
    const char* name;
    config::Environment env;
    std::vector<std::string> args;
    bool window, tray, timers;
  };
  const std::vector<Case> cases = {
      {"hidden", {}, {"--hidden"}, false, true, true},
      {"agenda dump", {{"TALLOWBY_DESKTOP_AGENDA_DUMP", "1"}}, {}, false, false, false},
      {"agenda dump, hidden", {{"TALLOWBY_DESKTOP_AGENDA_DUMP", "1"}}, {"--hidden"}, false, false, false},
      {"plain", {}, {}, true, true, true},
  };
  CapturedStderr failures;
  for (const auto& start : cases) {
    SCOPED_TRACE(start.name);
    platform_.log.clear();
    platform_.regular.clear();
    http_.requests.clear();
    configure(environment(start.env), start.args);
    // Without any window, nothing waits for a page: it is all there when setup returns.
    ASSERT_EQ(app::setup(restart_shell()), std::nullopt);
    EXPECT_EQ(platform_.log.front(), "accessory");
    if (!start.window) {
      EXPECT_EQ(platform_.logged("tray tallowby-agenda"), start.tray);
      EXPECT_EQ(platform_.logged("app-menu"), start.tray);
    }
    runtime_.advance(25s);
    EXPECT_EQ(platform_.logged("create tab-1"), start.window);
    EXPECT_EQ(std::count(platform_.regular.begin(), platform_.regular.end(), true) > 0, start.window)
        << "a presence of its own only with a window";
    EXPECT_EQ(platform_.logged("tray tallowby-agenda"), start.tray);
    EXPECT_EQ(agenda_requests() > 0, start.timers);
    EXPECT_EQ(feed_requests(), start.timers ? 1u : 0u);
    if (!start.tray) {
      EXPECT_THAT(platform_.log, ElementsAre("accessory"));
    }
  }
}

TEST_F(Setup, AFirstWindowThatCannotBeBuiltDoesNotHoldBackTheRest) {
  platform_.create_error = "no display";
  CapturedStderr errors;
  ASSERT_EQ(app::setup(shell()), std::nullopt);
  runtime_.run_until_idle();
  EXPECT_TRUE(platform_.logged("tray tallowby-agenda"));
  EXPECT_EQ(agenda_requests(), 1u);
  EXPECT_THAT(errors.text(), ::testing::HasSubstr("shell: could not open a tab: no display"));
}

// Before the window the error is setup's own answer; after its page, it ends the start all the same.
TEST_F(Setup, AMenuBarItemThatCannotBeInstalledEndsTheStart) {
  platform_.tray_error = "no session bus";
  platform_.hold_first_pages = true;
  CapturedStderr errors;
  ASSERT_EQ(app::setup(shell()), std::nullopt);
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.quits, IsEmpty());
  platform_.show_first_page("tab-1");
  EXPECT_THAT(platform_.quits, ElementsAre(1));
  EXPECT_EQ(errors.text(), "the Tallowby shell failed to start: no session bus\n");
  runtime_.advance(25s);
  EXPECT_EQ(feed_requests(), 0u) << "nothing after the failed step starts";

  configure(environment(), {"--hidden"});
  EXPECT_EQ(app::setup(restart_shell()), std::optional<std::string>("no session bus"));
}

}  // namespace
}  // namespace tallowby::desktop::testing

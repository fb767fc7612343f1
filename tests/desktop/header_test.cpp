#include "core/plan/plan.h"
#include "desktop/tabs/header.h"
#include "desktop/tabs/offline.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string apply_script(const plan::HeaderState& state) {
  return "window.applyHeaderState && window.applyHeaderState(" + plan::to_json(state) + ")";
}

using HeaderActions = ShellTest;

TEST_F(HeaderActions, ButtonsActOnTheirOwnTab) {
  open_tab("https://tallowby.com/events/7");
  open_tab("https://tallowby.com/events/8");
  struct Case {
    const char* view;
    const char* action;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"header-1", "back", {"back tab-1", "focus tab-1"}},
      {"header-2", "forward", {"forward tab-2", "focus tab-2"}},
      {"header-1", "home", {"load tab-1 https://tallowby.com/dashboard", "focus tab-1"}},
      {"header-2", "reload", {"snapshot tab-2", "reload tab-2", "focus tab-2"}},
      {"header-1", "openInBrowser", {"open https://tallowby.com/events/7", "focus tab-1"}},
      // Only header views speak for a tab, and only with the six names.
      {"tab-1", "back", {}},
      {"popup-3", "home", {}},
      {"header-1", "Back", {}},
      {"header-1", "zoomIn", {}},
      {"header-1", "", {}},
      // A header whose tab is gone changes nothing.
      {"header-9", "reload", {}},
  };
  for (const auto& c : cases) {
    platform_.log.clear();
    events().header_action(c.view, c.action);
    EXPECT_EQ(platform_.log, c.log) << c.view << " " << c.action;
  }
}

TEST_F(HeaderActions, ReloadOnTheOfflinePageGoesBackToTheTabsLocation) {
  open_tab("https://tallowby.com/events/7");
  platform_.page_state("tab-1").url = tabs::offline_page_url("https://tallowby.com/elsewhere");
  platform_.log.clear();
  tabs::run_page_action(shell(), "tab-1", tabs::PageAction::Reload);
  EXPECT_THAT(platform_.log,
              ElementsAre("snapshot tab-1", "load tab-1 https://tallowby.com/events/7", "focus tab-1"));

  // Without a snapshot the page is simply reloaded.
  platform_.snapshot_unavailable.insert("tab-1");
  platform_.log.clear();
  tabs::run_page_action(shell(), "tab-1", tabs::PageAction::Reload);
  EXPECT_THAT(platform_.log, ElementsAre("snapshot tab-1", "reload tab-1", "focus tab-1"));
}

TEST_F(HeaderActions, CopyLinkCopiesTheTabsLocationAndConfirmsInItsHeader) {
  open_tab("https://tallowby.com/events/7");
  events().header_action("header-1", "copyLink");
  EXPECT_EQ(platform_.clipboard, "https://tallowby.com/events/7");
  ASSERT_EQ(platform_.scripts.size(), 1u);
  EXPECT_EQ(platform_.scripts[0].view, "header-1");
  EXPECT_EQ(platform_.scripts[0].script, "window.confirmCopied && window.confirmCopied()");
  EXPECT_EQ(platform_.log.back(), "focus tab-1");
}

TEST_F(HeaderActions, CopyLinkFailureIsReportedWithoutConfirmation) {
  open_tab("https://tallowby.com/events/7");
  platform_.clipboard_error = "clipboard is owned elsewhere";
  CapturedStderr err;
  events().header_action("header-1", "copyLink");
  EXPECT_EQ(err.text(), "shell: could not copy the link: clipboard is owned elsewhere\n");
  EXPECT_THAT(platform_.scripts, IsEmpty());
  EXPECT_EQ(platform_.log.back(), "focus tab-1");
}

TEST_F(HeaderActions, OpenInBrowserFailureIsReported) {
  open_tab("https://tallowby.com/events/7");
  platform_.open_error = "no handler";
  CapturedStderr err;
  events().header_action("header-1", "openInBrowser");
  EXPECT_EQ(err.text(), "shell: could not open https://tallowby.com/events/7 in the browser: no handler\n");
}

TEST_F(HeaderActions, LinkActionsNeedAWebLocation) {
  // A start URL of another scheme is the only way a record holds a location that is not a web page.
  configure({{"TALLOWBY_DESKTOP_URL", "file:///srv/site/"}});
  open_tab("mailto:crew@tallowby.com");
  ASSERT_EQ(record("tab-1")->url, "file:///dashboard");
  for (const char* action : {"copyLink", "openInBrowser"}) {
    platform_.log.clear();
    events().header_action("header-1", action);
    EXPECT_THAT(platform_.log, ElementsAre("focus tab-1")) << action;
  }
  EXPECT_EQ(platform_.clipboard, std::nullopt);
}

using HeaderRefresh = ShellTest;

TEST_F(HeaderRefresh, HeadersAreRewrittenOnlyWhenTheirStateChanged) {
  open_tab("https://tallowby.com/events/7");
  open_tab("https://checkout.stripe.com/pay");
  platform_.page_state("tab-1") = {"https://tallowby.com/events/7", "Night Set", true, false, false};
  platform_.page_state("tab-2") = {"https://checkout.stripe.com/pay", "", false, true, false};
  const plan::HeaderState first{"Night Set", std::nullopt, "https://tallowby.com/events/7", true, false, false};
  const plan::HeaderState second{"/pay", "checkout.stripe.com", "https://checkout.stripe.com/pay", false, true, false};

  platform_.log.clear();
  tabs::refresh_headers(shell());
  ASSERT_EQ(platform_.scripts.size(), 2u);
  EXPECT_EQ(platform_.scripts[0].view, "header-1");
  EXPECT_EQ(platform_.scripts[0].script, apply_script(first));
  EXPECT_EQ(platform_.scripts[1].view, "header-2");
  EXPECT_EQ(platform_.scripts[1].script, apply_script(second));
  EXPECT_TRUE(platform_.logged("title tab-1 Night Set"));
  EXPECT_TRUE(platform_.logged("title tab-2 /pay"));
  EXPECT_EQ(record("tab-1")->last_header, first);

  // Nothing changed: nothing is sent.
  platform_.log.clear();
  tabs::refresh_headers(shell());
  EXPECT_EQ(platform_.scripts.size(), 2u);
  EXPECT_THAT(platform_.log, ElementsAre("snapshot tab-1", "snapshot tab-2"));

  // One member of one tab changed: only that header is rewritten.
  platform_.page_state("tab-1").loading = false;
  tabs::refresh_headers(shell());
  ASSERT_EQ(platform_.scripts.size(), 3u);
  EXPECT_EQ(platform_.scripts[2].view, "header-1");
  auto loaded = first;
  loaded.loading = false;
  EXPECT_EQ(platform_.scripts[2].script, apply_script(loaded));
}

TEST_F(HeaderRefresh, TabsWithoutAReadablePageAreSkippedForTheRound) {
  open_tab("https://tallowby.com/events/7");
  open_tab("https://tallowby.com/events/8");
  platform_.snapshot_unavailable.insert("tab-1");
  platform_.drop_view("tab-2");
  tabs::refresh_headers(shell());
  EXPECT_THAT(platform_.scripts, IsEmpty());
  EXPECT_FALSE(record("tab-1")->last_header.has_value());

  platform_.snapshot_unavailable.clear();
  tabs::refresh_headers(shell());
  ASSERT_EQ(platform_.scripts.size(), 1u);
  EXPECT_EQ(platform_.scripts[0].view, "header-1");
}

TEST_F(HeaderRefresh, TheTabRemembersWebLocationsOnly) {
  open_tab("https://tallowby.com/events/7");
  struct Case {
    const char* page;
    const char* kept;
  };
  const Case cases[] = {
      {"https://tallowby.com/events/8", "https://tallowby.com/events/8"},
      {"https://checkout.stripe.com/pay", "https://checkout.stripe.com/pay"},
      {"about:blank", "https://checkout.stripe.com/pay"},
      {"tallowby://localhost/offline.html?retry=x", "https://checkout.stripe.com/pay"},
      {"data:text/html,hi", "https://checkout.stripe.com/pay"},
      {"", "https://checkout.stripe.com/pay"},
      {"http://tallowby.com/plain", "http://tallowby.com/plain"},
  };
  for (const auto& c : cases) {
    platform_.page_state("tab-1").url = c.page;
    tabs::refresh_headers(shell());
    EXPECT_EQ(record("tab-1")->url, c.kept) << c.page;
  }
}

// The refresher looks every 400 ms while a page changes or loads, and rests once every page is
// unchanged; a page's report brings the change at once and wakes it again.
TEST_F(HeaderRefresh, TheRefresherRunsEvery400MillisecondsWhilePagesChange) {
  configure({}, {"--hidden"});
  app::setup(shell());
  // A new tab gets its first state at once.
  open_tab("https://tallowby.com/events/7");
  ASSERT_EQ(platform_.scripts.size(), 1u);
  EXPECT_TRUE(platform_.logged("title tab-1 /events/7"));
  platform_.page_state("tab-1").title = "Night Set";
  runtime_.advance(std::chrono::milliseconds(399));
  EXPECT_EQ(platform_.scripts.size(), 1u);
  runtime_.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(platform_.scripts.size(), 2u);
  EXPECT_TRUE(platform_.logged("title tab-1 Night Set"));
  platform_.page_state("tab-1").title = "Encore";
  runtime_.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(platform_.scripts.size(), 3u);
  EXPECT_TRUE(platform_.logged("title tab-1 Encore"));

  // One pass finds nothing new; from then on nothing looks at the page.
  runtime_.advance(std::chrono::milliseconds(400));
  platform_.log.clear();
  runtime_.advance(std::chrono::seconds(30));
  EXPECT_EQ(platform_.count("snapshot tab-1"), 0u);

  platform_.page_state("tab-1").title = "Afterparty";
  platform_.page_state("tab-1").loading = true;
  events().page_state_changed("tab-1");
  EXPECT_EQ(platform_.scripts.size(), 4u);
  EXPECT_TRUE(platform_.logged("title tab-1 Afterparty"));
  // A page that loads is looked at until it has loaded.
  platform_.log.clear();
  runtime_.advance(std::chrono::seconds(2));
  EXPECT_EQ(platform_.count("snapshot tab-1"), 5u);
  platform_.page_state("tab-1").loading = false;
  runtime_.advance(std::chrono::seconds(2));
  platform_.log.clear();
  runtime_.advance(std::chrono::seconds(30));
  EXPECT_EQ(platform_.count("snapshot tab-1"), 0u);
}

TEST_F(HeaderRefresh, TitleChangesAndFinishedLoadsRefreshAtOnce) {
  open_tab("https://tallowby.com/events/7");
  platform_.page_state("tab-1").title = "Night Set";
  events().page_state_changed("tab-1");
  EXPECT_EQ(platform_.scripts.size(), 1u);
  platform_.page_state("tab-1").loading = true;
  events().load_finished("tab-1");
  EXPECT_EQ(platform_.scripts.size(), 2u);
}

// The first state can reach a header page before its script has defined the receiver: once the
// page has loaded it gets the state again, even an unchanged one.
TEST_F(HeaderRefresh, AHeaderPageThatFinishedLoadingGetsTheStateAgain) {
  open_tab("https://tallowby.com/events/7");
  open_tab("https://tallowby.com/events/8");
  platform_.page_state("tab-1").title = "Night Set";
  tabs::refresh_headers(shell());
  ASSERT_EQ(platform_.scripts.size(), 2u);
  const auto sent = platform_.scripts[0].script;

  platform_.log.clear();
  events().header_loaded("header-1");
  ASSERT_EQ(platform_.scripts.size(), 3u);
  EXPECT_EQ(platform_.scripts[2].view, "header-1");
  EXPECT_EQ(platform_.scripts[2].script, sent);
  EXPECT_THAT(platform_.log, ElementsAre("snapshot tab-1", "title tab-1 Night Set", "script header-1"))
      << "only that tab";

  // Reports of views that are no header of an open tab change nothing.
  platform_.log.clear();
  for (const char* view : {"header-9", "tab-2", "popup-3", ""}) events().header_loaded(view);
  EXPECT_THAT(platform_.log, IsEmpty());
  EXPECT_EQ(platform_.scripts.size(), 3u);
}

// A tab whose page never arrived is sent to the offline page once, with Retry going back to the
// location the tab was opened with.
TEST_F(HeaderRefresh, StaleBlankTabGoesToTheOfflinePageOnce) {
  configure({}, {"--hidden"});
  app::setup(shell());
  open_tab("https://tallowby.com/events/7?a=1&b=two words");
  platform_.page_state("tab-1") = {"about:blank", "", false, false, false};
  const std::string offline =
      "tallowby://localhost/offline.html?retry=https%3A%2F%2Ftallowby.com%2Fevents%2F7%3Fa%3D1%26b%3Dtwo+words";

  runtime_.advance(std::chrono::milliseconds(4000));
  EXPECT_EQ(platform_.count("load tab-1 " + offline), 0u) << "exactly 4 seconds is not yet stale";
  runtime_.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(platform_.count("load tab-1 " + offline), 1u);
  EXPECT_TRUE(record("tab-1")->blank_retried);

  platform_.page_state("tab-1").url = "";
  runtime_.advance(std::chrono::seconds(10));
  EXPECT_EQ(platform_.count("load tab-1 " + offline), 1u);
}

TEST_F(HeaderRefresh, StaleBlankRecoverySparesTabsThatAreNotStale) {
  struct Case {
    const char* name;
    plan::PageSnapshot page;
    bool opened_by_page;
    bool started_loading;
  };
  const Case cases[] = {
      {"loading", {"about:blank", "", true, false, false}, false, false},
      {"showing a page", {"https://tallowby.com/events/7", "", false, false, false}, false, false},
      {"opened by a page", {"about:blank", "", false, false, false}, true, false},
      {"a page started loading", {"", "", false, false, false}, false, true},
  };
  for (const auto& c : cases) {
    restart_shell();
    platform_.loads.clear();
    platform::WindowFeatures features;
    auto created = tabs::create_tab(shell(), "https://tallowby.com/events/7",
                                    c.opened_by_page ? std::optional(features) : std::nullopt);
    ASSERT_TRUE(created.ok());
    const std::string label = created.value();
    if (c.started_loading) events().load_committed(label, "https://tallowby.com/events/7");
    platform_.loads.clear();
    platform_.page_state(label) = c.page;
    runtime_.advance(std::chrono::seconds(5));
    tabs::refresh_headers(shell());
    EXPECT_THAT(platform_.loads, IsEmpty()) << c.name;
  }
}

}  // namespace
}  // namespace tallowby::desktop::testing

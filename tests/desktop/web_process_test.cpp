// A view whose web process ended: headers load again, pages show the offline page.
#include "desktop/tabs/header.h"
#include "desktop/tabs/offline.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using WebProcess = ShellTest;

std::string offline(const std::string& retry) { return tabs::offline_page_url(retry); }

TEST_F(WebProcess, APageShowsTheOfflinePageAndAHeaderLoadsAgain) {
  open_tab("https://tallowby.com/events/7");
  open_tab("https://tallowby.com/dashboard");
  events().load_committed("tab-1", "https://tallowby.com/events/7?tab=chat");
  struct Case {
    const char* name;
    const char* view;
    std::string url;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"a web page", "tab-1", "https://tallowby.com/events/7?tab=chat",
       {"load tab-1 " + offline("https://tallowby.com/events/7?tab=chat")}},
      {"another party's page", "tab-2", "https://accounts.google.com/o/oauth2",
       {"load tab-2 " + offline("https://accounts.google.com/o/oauth2")}},
      {"nothing shown yet", "tab-1", "", {"load tab-1 " + offline("https://tallowby.com/events/7?tab=chat")}},
      {"a blank page", "tab-2", "about:blank", {"load tab-2 " + offline("https://tallowby.com/dashboard")}},
      {"the offline page", "tab-1", offline("https://tallowby.com/x"), {"reload tab-1"}},
      {"a header", "header-2", "tallowby://localhost/header.html", {"reload header-2"}},
      {"a view that is gone", "tab-9", "https://tallowby.com/", {}},
  };
  for (const auto& c : cases) {
    platform_.log.clear();
    events().web_process_terminated(c.view, c.url);
    EXPECT_EQ(platform_.log, c.log) << c.name;
  }
}

TEST_F(WebProcess, AReloadedHeaderIsSentItsTabsStateAgain) {
  open_tab("https://tallowby.com/events/7");
  platform_.page_state("tab-1").title = "Rehearsal";
  tabs::refresh_headers(shell());
  ASSERT_EQ(platform_.scripts_in("header-1").size(), 1u);
  tabs::refresh_headers(shell());
  ASSERT_EQ(platform_.scripts_in("header-1").size(), 1u) << "an unchanged state is not sent again";

  events().web_process_terminated("header-1", "tallowby://localhost/header.html");
  tabs::refresh_headers(shell());
  EXPECT_EQ(platform_.scripts_in("header-1").size(), 2u);
}

}  // namespace
}  // namespace tallowby::desktop::testing

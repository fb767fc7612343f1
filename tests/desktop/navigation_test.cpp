#include "desktop/navigation/load_timeout.h"
#include "desktop/navigation/page_load.h"
#include "desktop/tabs/close.h"
#include "desktop/tabs/offline.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Each;
using ::testing::Eq;

constexpr const char* sign_in_help_message =
    "Passkeys cannot complete inside the desktop app yet, so a sign-in that asks for a passkey will stall here.\n\n"
    "Enter your email on this page to get a sign-in link. In your mail app, copy the link WITHOUT opening it "
    "(right-click the button, Copy Link), then choose Paste Sign-in Link (Shift+Ctrl+V).\n\n"
    "The link is single-use: opening it in a browser first spends it, and the paste will land on an expired token.";

// A request the page made for a click.
platform::WindowFeatures features(bool sized) {
  platform::WindowFeatures f;
  f.user_gesture = true;
  if (sized) {
    f.x = 10;
    f.y = 20;
    f.width = 480;
    f.height = 640;
  }
  return f;
}

using Navigation = ShellTest;

TEST_F(Navigation, EachNavigationIsJudgedByItsUrl) {
  open_tab();
  struct Case {
    const char* url;
    platform::PolicyAnswer answer;
    bool opened_outside;
  };
  const Case cases[] = {
      {"https://tallowby.com/events/7", platform::PolicyAnswer::Allow, false},
      {"https://example.com/", platform::PolicyAnswer::Allow, false},
      {"about:blank", platform::PolicyAnswer::Allow, false},
      {"data:text/html,hi", platform::PolicyAnswer::Allow, false},
      {"tallowby://localhost/offline.html?retry=x", platform::PolicyAnswer::Allow, false},
      {"tallowby://localhost/header.html", platform::PolicyAnswer::Deny, false},
      {"mailto:crew@tallowby.com", platform::PolicyAnswer::Deny, true},
      {"tel:+15550100", platform::PolicyAnswer::Deny, true},
      {"file:///etc/passwd", platform::PolicyAnswer::Deny, false},
      {"javascript:alert(1)", platform::PolicyAnswer::Deny, false},
      {"not a url", platform::PolicyAnswer::Deny, false},
  };
  for (const auto& c : cases) {
    platform_.opened.clear();
    for (bool main_frame : {true, false}) {
      EXPECT_EQ(events().navigation_requested("tab-1", c.url, main_frame, true), c.answer) << c.url;
    }
    EXPECT_EQ(platform_.opened.size(), c.opened_outside ? 2u : 0u) << c.url;
  }
}

TEST_F(Navigation, WindowRequestsBecomeTabsPopupsOrBrowserVisits) {
  open_tab();
  struct Case {
    const char* url;
    bool sized;
    std::optional<std::string> view;
    bool opened_outside;
  };
  const Case cases[] = {
      {"https://tallowby.com/events/7", false, "tab-2", false},
      {"https://tallowby.com/events/7", true, "popup-3", false},
      {"https://accounts.google.com/o/oauth2", true, "popup-4", false},
      {"https://accounts.google.com/o/oauth2", false, "tab-5", false},
      {"", false, "tab-6", false},
      {"", true, "popup-7", false},
      {"about:blank", true, "popup-8", false},
      {"https://example.com/", false, std::nullopt, true},
      {"https://example.com/", true, std::nullopt, true},
      {"mailto:crew@tallowby.com", false, std::nullopt, true},
      {"javascript:alert(1)", false, std::nullopt, false},
      {"file:///etc/passwd", true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    platform_.opened.clear();
    EXPECT_EQ(events().new_window_requested("tab-1", c.url, features(c.sized)), c.view) << c.url;
    EXPECT_EQ(platform_.opened, c.opened_outside ? std::vector<std::string>{c.url} : std::vector<std::string>{})
        << c.url;
  }
}

TEST_F(Navigation, WithoutAClickNoWindowOpensAndNothingGoesOutside) {
  open_tab();
  const char* const requests[] = {
      "https://tallowby.com/events/7", "https://accounts.google.com/o/oauth2", "https://example.com/",
      "mailto:crew@tallowby.com", "",
  };
  for (const char* url : requests) {
    for (bool sized : {false, true}) {
      auto request = features(sized);
      request.user_gesture = false;
      EXPECT_EQ(events().new_window_requested("tab-1", url, request), std::nullopt) << url;
    }
  }
  for (const char* url : {"mailto:crew@tallowby.com", "tel:+15550100", "sms:+15550100"}) {
    EXPECT_EQ(events().navigation_requested("tab-1", url, false, false), platform::PolicyAnswer::Deny) << url;
    EXPECT_EQ(events().navigation_requested("tab-1", url, true, false), platform::PolicyAnswer::Deny) << url;
  }
  EXPECT_EQ(events().navigation_requested("tab-1", "https://example.com/", false, false),
            platform::PolicyAnswer::Allow);
  EXPECT_THAT(platform_.opened, IsEmpty());
  EXPECT_THAT(labels(), ElementsAre("tab-1"));
  EXPECT_THAT(platform_.windows, ::testing::SizeIs(1));

  EXPECT_EQ(events().navigation_requested("tab-1", "mailto:crew@tallowby.com", false, true),
            platform::PolicyAnswer::Deny);
  EXPECT_THAT(platform_.opened, ElementsAre("mailto:crew@tallowby.com"));
}

TEST_F(Navigation, PopupsCarryTheOpenersRequest) {
  open_tab();
  auto request = features(true);
  request.request = std::make_shared<int>(42);
  platform_.log.clear();
  ASSERT_EQ(events().new_window_requested("tab-1", "https://accounts.google.com/o/oauth2", request), "popup-2");
  const auto& window = platform_.windows.at("popup-2");
  ASSERT_TRUE(window.popup);
  EXPECT_EQ(window.popup_spec.title, "Tallowby");
  EXPECT_EQ(window.popup_spec.features.request, request.request);
  EXPECT_EQ(window.popup_spec.features.x, 10);
  EXPECT_EQ(window.popup_spec.features.height, 640);
  EXPECT_EQ(window.popup_spec.site.user_agent, shell().config().user_agent);
  EXPECT_FALSE(window.popup_spec.site.link_router_script.empty());
  // Pop-ups are no tabs; they are shown after the engine has the new view.
  EXPECT_THAT(labels(), ElementsAre("tab-1"));
  EXPECT_THAT(platform_.log, ElementsAre("snapshot tab-1", "create popup-2"));
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.log, ElementsAre("snapshot tab-1", "create popup-2", "present popup-2"));
}

TEST_F(Navigation, PageRequestedTabsAreMarkedAsSuch) {
  open_tab();
  auto request = features(false);
  request.request = std::make_shared<int>(7);
  ASSERT_EQ(events().new_window_requested("tab-1", "https://tallowby.com/events/7", request), "tab-2");
  const auto tab = record("tab-2");
  EXPECT_TRUE(tab->opened_by_page);
  EXPECT_EQ(tab->url, "https://tallowby.com/events/7");
  EXPECT_EQ(platform_.windows.at("tab-2").tab.features->request, request.request);
  EXPECT_EQ(active(), "tab-2");
}

// A blank window opened by a page holds what the page writes into it: its header, or a pop-up's
// title, says whose it is instead of passing for the service's own page.
TEST_F(Navigation, BlankWindowsAPageOpenedShowWhoseTheyAre) {
  open_tab();
  platform_.page_state("tab-1").url = "https://ads.example.org/offer";
  ASSERT_EQ(events().new_window_requested("tab-1", "", features(false)), "tab-2");
  ASSERT_EQ(events().new_window_requested("tab-1", "", features(true)), "popup-3");
  platform_.page_state("tab-1").url = "https://tallowby.com/dashboard";
  ASSERT_EQ(events().new_window_requested("tab-1", "about:blank", features(false)), "tab-4");
  events().page_state_changed("tab-2");

  EXPECT_EQ(record("tab-2")->last_header->host, "ads.example.org");
  EXPECT_EQ(platform_.windows.at("popup-3").title, "ads.example.org");
  EXPECT_EQ(record("tab-4")->last_header->host, "about:blank") << "any of its frames may have asked";
  EXPECT_EQ(record("tab-1")->last_header->host, std::nullopt);

  // Once the pop-up shows a page of the service, it is the service's window again.
  platform_.page_state("popup-3").url = "https://tallowby.com/welcome";
  events().page_state_changed("popup-3");
  EXPECT_EQ(platform_.windows.at("popup-3").title, "Tallowby");
}

TEST_F(Navigation, ANewWindowTheUserAsksForIsATabTheBrowserOrNothing) {
  open_tab();
  events().open_in_new_window("tab-1", "https://tallowby.com/events/7");
  events().open_in_new_window("tab-1", "https://example.org/elsewhere");
  events().open_in_new_window("tab-1", "javascript:alert(1)");
  events().open_in_new_window("tab-1", "file:///etc/passwd");
  runtime_.run_until_idle();
  EXPECT_THAT(labels(), ElementsAre("tab-1", "tab-2"));
  EXPECT_EQ(platform_.windows.at("tab-2").tab.page_url, "https://tallowby.com/events/7");
  EXPECT_THAT(platform_.opened, ElementsAre("https://example.org/elsewhere"));
}

TEST_F(Navigation, WindowsThatCannotBeMadeAreDenied) {
  open_tab();
  platform_.create_error = "out of memory";
  CapturedStderr err;
  EXPECT_EQ(events().new_window_requested("tab-1", "https://tallowby.com/a", features(true)), std::nullopt);
  EXPECT_EQ(events().new_window_requested("tab-1", "https://tallowby.com/b", features(false)), std::nullopt);
  EXPECT_EQ(err.text(),
            "shell: could not open a window for https://tallowby.com/a: out of memory\n"
            "shell: could not open a window for https://tallowby.com/b: out of memory\n");
  EXPECT_THAT(labels(), ElementsAre("tab-1"));
}

TEST_F(Navigation, FailuresToOpenOutsideAreReported) {
  open_tab();
  platform_.open_error = "no handler for tel";
  CapturedStderr err;
  EXPECT_EQ(events().navigation_requested("tab-1", "tel:+15550100", true, true), platform::PolicyAnswer::Deny);
  EXPECT_EQ(err.text(), "shell: could not open tel:+15550100 in the browser: no handler for tel\n");
}

using PageLoad = ShellTest;

TEST_F(PageLoad, CommittedPagesUpdateTheTab) {
  open_tab("https://tallowby.com/events/7");
  struct Case {
    const char* url;
    const char* kept;
    bool blank_retried;
  };
  const Case cases[] = {
      {"about:blank", "https://tallowby.com/events/7", false},
      {"https://tallowby.com/events/8", "https://tallowby.com/events/8", true},
      {"tallowby://localhost/offline.html?retry=x", "https://tallowby.com/events/8", true},
      {"https://checkout.stripe.com/pay", "https://checkout.stripe.com/pay", true},
  };
  for (const auto& c : cases) {
    shell().tabs()->get("tab-1")->blank_retried = false;
    platform_.log.clear();
    events().load_committed("tab-1", c.url);
    runtime_.run_until_idle();
    EXPECT_EQ(record("tab-1")->url, c.kept) << c.url;
    EXPECT_EQ(record("tab-1")->blank_retried, c.blank_retried) << c.url;
    // Only the agenda refresh that page loads start reads the session.
    EXPECT_THAT(platform_.log, Each(Eq("read-cookie session"))) << c.url << ": the page stays";
  }
}

// A page that commits to a location that does not belong in the window is sent to the browser (if
// it is a web page) and then taken back, closed, or sent home.
TEST_F(PageLoad, LeavingAPageThatDoesNotBelong) {
  struct Case {
    const char* name;
    const char* url;
    bool page_requested_tab;
    bool popup;
    std::optional<bool> can_go_back;  // nothing: the page's state cannot be read
    bool opens_outside;
    const char* outcome;  // the log entry that shows what happened to the page
  };
  const Case cases[] = {
      {"outside with history", "https://example.com/x", false, false, true, true, "back %"},
      {"outside, ordinary tab", "https://example.com/x", false, false, false, true,
       "load % https://tallowby.com/dashboard"},
      {"outside, unreadable page", "https://example.com/x", false, false, std::nullopt, true,
       "load % https://tallowby.com/dashboard"},
      {"outside, page-requested tab", "https://example.com/x", true, false, false, true, "destroy %"},
      {"outside, pop-up", "https://example.com/x", false, true, false, true, "destroy %"},
      {"outside pop-up with history", "https://example.com/x", false, true, true, true, "back %"},
      {"not a web page", "data:text/html,hi", false, false, false, false, "load % https://tallowby.com/dashboard"},
      {"not a web page, with history", "blob:https://tallowby.com/1", false, false, true, false, "back %"},
      {"not a web page, pop-up", "data:text/html,hi", false, true, false, false, "destroy %"},
  };
  for (const auto& c : cases) {
    restart_shell();
    platform_.windows.clear();
    std::string label;
    if (c.popup) {
      label = *events().new_window_requested("tab-x", "https://accounts.google.com/o", features(true));
    } else {
      label = *tabs::create_tab(shell(), "https://tallowby.com/events/7",
                                c.page_requested_tab ? std::optional(features(false)) : std::nullopt);
    }
    runtime_.run_until_idle();
    if (c.can_go_back) {
      platform_.page_state(label) = {c.url, "", false, *c.can_go_back, false};
    } else {
      platform_.snapshot_unavailable = {label};
    }
    platform_.log.clear();
    platform_.opened.clear();

    events().load_committed(label, c.url);
    runtime_.run_until_idle();

    std::string outcome = c.outcome;
    outcome.replace(outcome.find('%'), 1, label);
    EXPECT_TRUE(platform_.logged(outcome)) << c.name;
    EXPECT_EQ(platform_.opened, c.opens_outside ? std::vector<std::string>{c.url} : std::vector<std::string>{})
        << c.name;
    if (outcome.starts_with("destroy")) {
      EXPECT_FALSE(record(label).has_value()) << c.name;
    }
    platform_.snapshot_unavailable.clear();
  }
}

// The start page itself sends the window away: the browser gets the address once, and the tab
// stops on the offline page, saying why, instead of going round.
TEST_F(PageLoad, LeavingThatLeadsToAPageThatLeavesAgainStops) {
  const auto label = open_tab();
  CapturedStderr captured;
  events().load_committed(label, "https://example.com/away");
  runtime_.run_until_idle();
  ASSERT_EQ(platform_.loads.back(), std::make_pair(label, std::string("https://tallowby.com/dashboard")));
  events().load_committed(label, "https://example.com/away");
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.opened, ElementsAre("https://example.com/away"));
  const auto shown = platform_.loads.back();
  EXPECT_TRUE(shown.second.starts_with(tabs::offline_page_url("https://tallowby.com/dashboard") + "&reason="))
      << shown.second;
  EXPECT_THAT(shown.second, ::testing::HasSubstr("example.com"));
  EXPECT_THAT(captured.text(), ::testing::HasSubstr("led to a page that leaves again"));

  // The offline page's Retry is the user's: the address may go to the browser once more, and a
  // page of the service in between ends the leaving.
  events().load_committed(label, tabs::offline_page_url("https://tallowby.com/dashboard"));
  events().navigation_requested(label, "https://tallowby.com/dashboard", true, true);
  events().load_committed(label, "https://example.com/away");
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.opened, ElementsAre("https://example.com/away", "https://example.com/away"));
  events().load_committed(label, "https://tallowby.com/events/7");
  const auto loads = platform_.loads.size();
  events().load_committed(label, "https://example.com/other");
  runtime_.run_until_idle();
  EXPECT_EQ(platform_.loads.size(), loads + 1);
  EXPECT_EQ(platform_.loads.back().second, "https://tallowby.com/dashboard") << "one leaving is no loop";
}

TEST_F(PageLoad, APageRequestedTabClosedByStepBackCompletesItsWaiters) {
  open_tab();
  const auto label = *tabs::create_tab(shell(), "https://tallowby.com/x", features(false));
  std::vector<std::string> finished;
  tabs::close_tab(shell(), label, [&] { finished.push_back("waiting close"); });
  navigation::step_back(shell(), label);
  EXPECT_TRUE(record(label).has_value()) << "step_back acts on the main thread later";
  runtime_.run_until_idle();
  EXPECT_FALSE(record(label).has_value());
  EXPECT_FALSE(platform_.has_window(label));
  // The leave check's own answer arrives later and completes the close that was under way.
  runtime_.advance(std::chrono::seconds(2));
  EXPECT_THAT(finished, ElementsAre("waiting close"));
}

TEST_F(PageLoad, SignInHelpIsOfferedOncePerRun) {
  open_tab();
  open_tab();
  events().load_committed("tab-1", "https://tallowby.com/login");
  ASSERT_EQ(platform_.dialogs.size(), 1u);
  const auto& spec = platform_.dialogs[0].spec;
  EXPECT_EQ(spec.title, "Sign in with an emailed link");
  EXPECT_EQ(spec.message, sign_in_help_message);
  EXPECT_THAT(spec.buttons, ElementsAre("Got It", "Paste Sign-in Link", "Open Sign-in in Browser"));
  EXPECT_EQ(spec.cancel_button, "Got It");
  EXPECT_EQ(spec.parent, "tab-1");
  EXPECT_TRUE(shell().lifecycle()->sign_in_help_offered);

  events().load_committed("tab-2", "https://tallowby.com/signup/invite");
  events().load_committed("tab-1", "https://tallowby.com/login");
  EXPECT_EQ(platform_.dialogs.size(), 1u);
}

TEST_F(PageLoad, SignInHelpOnlyForSignInPagesAndOnlyWithoutPasskeys) {
  open_tab();
  for (const char* url : {"https://tallowby.com/log-in", "https://tallowby.com/account/login",
                          "https://tallowby.com/loginx", "https://example.com/login"}) {
    events().load_committed("tab-1", url);
  }
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.dialogs, IsEmpty());

  configure({}, {}, /*passkeys=*/true);
  restart_shell();
  open_tab();
  events().load_committed("tab-1", "https://tallowby.com/login");
  EXPECT_THAT(platform_.dialogs, IsEmpty());
  EXPECT_FALSE(shell().lifecycle()->sign_in_help_offered);
}

TEST_F(PageLoad, SignInHelpAnswers) {
  struct Case {
    const char* button;
    std::vector<std::string> opened;
    std::optional<std::string> loaded;
  };
  const Case cases[] = {
      {"Got It", {}, std::nullopt},
      {"Open Sign-in in Browser", {"https://tallowby.com/login?next=%2Fevents"}, std::nullopt},
      {"Paste Sign-in Link", {}, "https://tallowby.com/login/token?t=abc"},
  };
  for (const auto& c : cases) {
    restart_shell();
    platform_.clipboard = "  https://tallowby.com/login/token?t=abc\n";
    const auto label = open_tab();
    events().load_committed(label, "https://tallowby.com/login?next=%2Fevents");
    platform_.opened.clear();
    platform_.loads.clear();
    platform_.answer_dialog(platform_.dialogs.size() - 1, c.button);
    EXPECT_THAT(platform_.loads, IsEmpty()) << "answers act on the main thread";
    runtime_.run_until_idle();
    EXPECT_EQ(platform_.opened, c.opened) << c.button;
    if (c.loaded) {
      EXPECT_THAT(platform_.loads, ElementsAre(std::make_pair(label, *c.loaded))) << c.button;
    } else {
      EXPECT_THAT(platform_.loads, IsEmpty()) << c.button;
    }
  }
}

TEST_F(PageLoad, FailedLoadsShowTheOfflinePage) {
  open_tab();
  events().load_failed("tab-1", "https://tallowby.com/events/7?a=1");
  EXPECT_THAT(platform_.loads.back(),
              std::make_pair(std::string("tab-1"),
                             std::string("tallowby://localhost/offline.html?retry=https%3A%2F%2Ftallowby.com%2Fevents%"
                                         "2F7%3Fa%3D1")));
  const auto loads = platform_.loads.size();
  events().load_failed("tab-1", "tallowby://localhost/offline.html?retry=x");
  EXPECT_EQ(platform_.loads.size(), loads) << "a failing built-in page is not replaced by itself";
}

TEST_F(PageLoad, ALoadThatNeverCommitsGivesWayToTheOfflinePage) {
  open_tab();
  const std::string hangs = "https://tallowby.com/events/7";
  events().load_started("tab-1", hangs);
  CapturedStderr captured;
  const auto loads = platform_.loads.size();
  runtime_.advance(navigation::load_timeout - std::chrono::seconds(1));
  EXPECT_EQ(platform_.loads.size(), loads) << "given up early";
  runtime_.advance(std::chrono::seconds(1));
  ASSERT_EQ(platform_.loads.size(), loads + 1);
  EXPECT_EQ(platform_.loads.back(), std::make_pair(std::string("tab-1"), tabs::offline_page_url(hangs)));
  EXPECT_THAT(captured.text(), ::testing::HasSubstr(hangs + " did not load within 30 seconds"));

  // A load that commits, fails or whose view goes in time is no longer waited for, nor is one a
  // newer load replaced.
  const std::vector<std::function<void()>> settle = {
      [&] { events().load_committed("tab-1", hangs); },
      [&] { events().load_failed("tab-1", hangs); },
      [&] { events().load_started("tab-1", "https://tallowby.com/events/8"); events().load_committed("tab-1", hangs); },
  };
  for (const auto& settled : settle) {
    events().load_started("tab-1", hangs);
    runtime_.advance(std::chrono::seconds(10));
    settled();
    const auto before = platform_.loads.size();
    runtime_.advance(navigation::load_timeout * 2);
    EXPECT_EQ(platform_.loads.size(), before);
  }
}

// On the offline page the tab stands for the page that failed, for every action alike.
TEST_F(PageLoad, TheTabsActionsActOnTheLocationThatFailed) {
  const std::string failed = "https://tallowby.com/events/7";
  struct Case {
    const char* id;
    std::string effect;
  };
  const Case cases[] = {
      {"reload", "load tab-1 " + failed},
      {"copy-link", "write-clipboard " + failed},
      {"open-in-browser", "open " + failed},
  };
  open_tab("https://tallowby.com/dashboard");
  for (const auto& c : cases) {
    events().load_failed("tab-1", failed);
    EXPECT_EQ(record("tab-1")->url, failed) << c.id;
    platform_.log.clear();
    events().menu_action(c.id);
    EXPECT_TRUE(platform_.logged(c.effect)) << c.id;
  }

  // A location that is no web page is not one a tab records.
  events().load_failed("tab-1", "ftp://tallowby.com/file");
  EXPECT_EQ(record("tab-1")->url, failed);
}

TEST_F(Navigation, HeaderDragAreasMoveAndMaximizeTheirTabWindow) {
  open_tab();
  platform_.log.clear();
  events().header_window_action("header-1", "start-dragging");
  events().header_window_action("header-1", "toggle-maximize");
  events().header_window_action("header-1", "close");
  events().header_window_action("tab-1", "start-dragging");
  EXPECT_THAT(platform_.log, ElementsAre("drag tab-1", "maximize tab-1"));
}

using MediaCapture = ShellTest;

TEST_F(MediaCapture, FirstPartyMainFramesAreGrantedOthersAskTheUser) {
  open_tab();
  struct Case {
    const char* page;
    bool main_frame;
    bool granted_at_once;
  };
  const Case cases[] = {
      {"https://tallowby.com/events/7/stage", true, true},
      {"https://live.tallowby.com:8443/x", true, true},
      {"https://tallowby.dev/x", true, true},
      {"https://tallowby.com/events/7/stage", false, false},
      {"https://checkout.stripe.com/pay", true, false},
      {"https://eviltallowby.com/", true, false},
      {"wss://tallowby.com/socket", true, false},
      {"data:text/html,hi", true, false},
  };
  for (const auto& c : cases) {
    std::vector<bool> decisions;
    const auto dialogs = platform_.dialogs.size();
    events().media_capture_requested("tab-1", c.page, c.main_frame, [&](bool allow) { decisions.push_back(allow); });
    if (c.granted_at_once) {
      EXPECT_THAT(decisions, ElementsAre(true)) << c.page;
      EXPECT_EQ(platform_.dialogs.size(), dialogs) << c.page;
    } else {
      EXPECT_THAT(decisions, IsEmpty()) << c.page;
      ASSERT_EQ(platform_.dialogs.size(), dialogs + 1) << c.page;
      EXPECT_EQ(platform_.dialogs.back().spec.parent, "tab-1");
    }
  }
}

TEST_F(MediaCapture, TheUsersAnswerDecides) {
  open_tab();
  struct Case {
    const char* button;
    bool allowed;
  };
  for (const Case c : {Case{"Allow", true}, Case{"Deny", false}}) {
    std::vector<bool> decisions;
    events().media_capture_requested("tab-1", "https://meet.example.com/room", true,
                                    [&](bool allow) { decisions.push_back(allow); });
    const auto& spec = platform_.dialogs.back().spec;
    EXPECT_EQ(spec.title, "Allow access to your camera and microphone?");
    EXPECT_EQ(spec.message, "meet.example.com asks to use your camera or microphone.");
    EXPECT_THAT(spec.buttons, ElementsAre("Deny", "Allow"));
    EXPECT_EQ(spec.cancel_button, "Deny");
    platform_.answer_dialog(platform_.dialogs.size() - 1, c.button);
    runtime_.run_until_idle();
    EXPECT_THAT(decisions, ElementsAre(c.allowed)) << c.button;
  }
}

}  // namespace
}  // namespace tallowby::desktop::testing

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/calls/call_browser.h"
#include "core/calls/call_navigation.h"
#include "core/calls/call_session.h"
#include "core/calls/call_texts.h"

namespace tallowby::calls {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct FindCase {
  const char* path;
  std::set<std::string> executables;
  std::optional<CallBrowser> expected;
};

TEST(FindCallBrowser, TakesTheFirstProgramInOrderThenTheFirstDirectory) {
  const FindCase cases[] = {
      {"/usr/local/bin:/usr/bin", {}, std::nullopt},
      {"/usr/local/bin:/usr/bin", {"/usr/bin/chromium"}, CallBrowser{"/usr/bin/chromium", "Chromium"}},
      // chromium comes before google-chrome whatever the directories' order.
      {"/opt/bin:/usr/bin", {"/opt/bin/google-chrome", "/usr/bin/chromium"}, CallBrowser{"/usr/bin/chromium", "Chromium"}},
      {"/opt/bin:/usr/bin", {"/opt/bin/chromium", "/usr/bin/chromium"}, CallBrowser{"/opt/bin/chromium", "Chromium"}},
      {"/usr/bin/", {"/usr/bin/google-chrome-stable"}, CallBrowser{"/usr/bin/google-chrome-stable", "Google Chrome"}},
      {"/usr/bin", {"/usr/bin/vivaldi", "/usr/bin/brave-browser"}, CallBrowser{"/usr/bin/brave-browser", "Brave"}},
      {"/usr/bin", {"/usr/bin/microsoft-edge"}, CallBrowser{"/usr/bin/microsoft-edge", "Microsoft Edge"}},
      // Relative and empty entries name the working directory: never searched.
      {"bin::.:/usr/bin", {"bin/chromium", "chromium", "./chromium"}, std::nullopt},
      {"", {"/chromium"}, std::nullopt},
      // A snap only when nothing else is installed, whatever comes first.
      {"/snap/bin:/usr/bin", {"/snap/bin/chromium", "/usr/bin/google-chrome"},
       CallBrowser{"/usr/bin/google-chrome", "Google Chrome"}},
      {"/snap/bin:/usr/bin", {"/snap/bin/chromium"}, CallBrowser{"/snap/bin/chromium", "Chromium"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    const auto found = find_call_browser(c.path, [&](const std::string& candidate) {
      asked.push_back(candidate);
      return c.executables.contains(candidate);
    });
    EXPECT_EQ(found, c.expected) << "PATH=" << c.path;
    for (const auto& candidate : asked) EXPECT_TRUE(candidate.starts_with('/')) << candidate;
  }
}

TEST(CallProfileDir, ASnapsProfileIsInTheSnapsOwnDirectory) {
  const struct {
    const char* program;
    const char* profile;
  } cases[] = {
      {"/usr/bin/chromium", "/home/a/.local/share/t/call-window"},
      {"/snap/bin/chromium", "/home/a/snap/chromium/common/tallowby-call-window"},
      {"/snap/bin/brave.browser", "/home/a/snap/brave/common/tallowby-call-window"},
      {"/snap/chromium/current/usr/lib/chromium-browser/chrome", "/home/a/snap/chromium/common/tallowby-call-window"},
      {"/snap/bin/", "/home/a/.local/share/t/call-window"},
      {"/snap/bin/..", "/home/a/.local/share/t/call-window"},
      {"/opt/snap/bin/chromium", "/home/a/.local/share/t/call-window"},
  };
  for (const auto& c : cases) EXPECT_EQ(call_profile_dir(c.program, "/home/a", "/home/a/.local/share/t"), c.profile) << c.program;
  EXPECT_EQ(call_profile_dir("/snap/bin/chromium", "", "/tmp/t"), "/tmp/t/call-window") << "no home";
}

TEST(CallSessionCookies, TheServicesDomainOrItsOriginsHostOnly) {
  const struct {
    const char* origin;
    std::vector<SessionCookie> expected;
  } cases[] = {
      {"https://tallowby.com", {{"session", "s", "https://tallowby.com/", "tallowby.com", true}}},
      {"https://app.tallowby.dev:8443", {{"session", "s", "https://tallowby.dev/", "tallowby.dev", true}}},
      // A service elsewhere keeps its session to itself.
      {"https://staging.example.org", {{"session", "s", "https://staging.example.org/", "", true}}},
      {"http://127.0.0.1:8080", {{"session", "s", "http://127.0.0.1:8080/", "", false}}},
      {"http://tallowby.com", {{"session", "s", "http://tallowby.com/", "", false}}},
      {"https://nottallowby.com", {{"session", "s", "https://nottallowby.com/", "", true}}},
      {"file:///srv", {}},
  };
  for (const auto& c : cases) {
    const auto origin = url::parse(c.origin);
    ASSERT_TRUE(origin) << c.origin;
    EXPECT_EQ(call_session_cookies(*origin, "s"), c.expected) << c.origin;
  }
}

TEST(CallBrowserArguments, PipeOnlyOwnProfileAndTheSandboxUnlessRoot) {
  CallBrowserLaunch launch{"/home/a/.local/share/app.tallowby.desktop/call-window", "data:text/html,x", false};
  EXPECT_THAT(call_browser_arguments(launch),
              ElementsAre("--app=data:text/html,x", "--remote-debugging-pipe",
                          "--user-data-dir=/home/a/.local/share/app.tallowby.desktop/call-window",
                          "--crash-dumps-dir=/home/a/.local/share/app.tallowby.desktop/call-window/Crash Reports",
                          "--no-first-run"));
  launch.as_root = true;
  const auto as_root = call_browser_arguments(launch);
  EXPECT_EQ(as_root.back(), "--no-sandbox");
  for (const auto& argument : as_root) EXPECT_THAT(argument, Not(HasSubstr("remote-debugging-port")));
}

TEST(OpeningPage, IsOneDataUrlWithTheTitleEscaped) {
  const auto page = opening_page("Tallowby <call> & \"more\"");
  EXPECT_TRUE(page.starts_with("data:text/html;charset=utf-8,"));
  EXPECT_EQ(page.find_first_of(" \"'#<>&"), std::string::npos) << page;
  EXPECT_THAT(page, HasSubstr("Tallowby%20%26lt%3Bcall%26gt%3B%20%26amp%3B%20%22more%22"));
}

TEST(EngineText, NamesTheEngineItsVersionAndWebRtc) {
  EXPECT_EQ(engine_text({"WebKitGTK", "2.50.6", false}), "WebKitGTK 2.50.6, without WebRTC");
  EXPECT_EQ(engine_text({"WebKitGTK", "2.52.0", true}), "WebKitGTK 2.52.0, with WebRTC");
}

TEST(CallDialog, OffersTheCallWindowOnlyWithABrowser) {
  const EngineInfo engine{"WebKitGTK", "2.50.6", false};
  const auto with = call_dialog(engine, CallBrowser{"/usr/bin/chromium", "Chromium"});
  EXPECT_EQ(with.primary, "This call needs a browser engine with WebRTC");
  EXPECT_THAT(with.buttons, ElementsAre("Open Call Window", "Cancel"));
  EXPECT_EQ(with.cancel, "Cancel");
  EXPECT_THAT(with.secondary, HasSubstr("WebKitGTK 2.50.6"));
  EXPECT_THAT(with.secondary, HasSubstr("Open Call Window opens the call in a window of Chromium"));
  EXPECT_THAT(with.secondary, HasSubstr("Cancel leaves the page as it is."));

  const auto without = call_dialog(engine, std::nullopt);
  EXPECT_THAT(without.buttons, ElementsAre("Open in Browser", "Cancel"));
  EXPECT_THAT(without.secondary, HasSubstr("Open in Browser opens the call in your default web browser"));
  EXPECT_THAT(without.secondary, Not(HasSubstr("Call Window")));
}

TEST(CallWindowNavigation, KeepsFirstPartyPagesAndSendsTheRestOut) {
  const urls::UrlPolicy policy{{"127.0.0.1"}, "http://127.0.0.1:8080"};
  const struct {
    const char* url;
    CallNavigation expected;
  } cases[] = {
      {"http://127.0.0.1:8080/events/1/join", CallNavigation::Stay},
      {"https://tallowby.com/live", CallNavigation::Stay},
      {"https://live.tallowby.dev/room", CallNavigation::Stay},
      {"https://example.org/", CallNavigation::OpenOutside},
      // An in-window host of the tabs is another site here: the call window shows calls only.
      {"https://accounts.google.com/signin", CallNavigation::OpenOutside},
      {"https://tallowby.com.example.org/", CallNavigation::OpenOutside},
      {"mailto:someone@example.org", CallNavigation::OpenOutside},
      {"file:///etc/passwd", CallNavigation::Block},
      {"javascript:alert(1)", CallNavigation::Block},
      {"not a url", CallNavigation::Block},
  };
  for (const auto& c : cases) EXPECT_EQ(call_window_navigation(policy, c.url), c.expected) << c.url;
}

TEST(CallWindowCommit, KeepsServicePagesAndGoesBackOnceFromAnyOther) {
  const urls::UrlPolicy policy{{"127.0.0.1"}, "http://127.0.0.1:8080"};
  const struct {
    const char* url;
    bool shown, went_back;
    CallCommit expected;
  } cases[] = {
      {"http://127.0.0.1:8080/call/room", false, false, CallCommit::Keep},
      {"https://live.tallowby.com/room", true, true, CallCommit::Keep},
      {"chrome-error://chromewebdata/", true, false, CallCommit::GoBack},
      {"chrome-extension://abcdef/page.html", true, false, CallCommit::GoBack},
      {"about:blank", true, true, CallCommit::Close},
      {"https://example.org/", false, false, CallCommit::Close},
      {"http://127.0.0.1:9999/call/room", true, true, CallCommit::Close},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_window_commit(policy, c.url, c.shown, c.went_back), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace tallowby::calls

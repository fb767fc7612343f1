// Calls the web engine cannot make: the offer over a tab, the call window it opens (its browser,
// its session, its page object), where the call window's pages may go, the computer-audio owner
// moving between a tab and the call window, and the call window's end in a quit.
#include <sys/stat.h>

#include <fstream>

#include "core/audio/page_protocol.h"
#include "desktop/calls/call_window.h"
#include "desktop/lifecycle/quit.h"
#include "desktop/tabs/close.h"
#include "desktop/tabs/site.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::tallowby::audio::AudioOwner;
using ::tallowby::audio::AudioProcess;
using ::tallowby::audio::PageMessage;
using ::tallowby::audio::receive_script;

constexpr const char* call_page = "https://tallowby.com/events/7/call";

// Gives the shell a search path under the test's control, one program playing sound and recorded
// call windows. No browser is installed at first, so a test chooses between the call window and
// the default browser by calling `install_browser` or not.
class Calls : public ShellTest {
 protected:
  Calls() {
    browsers_ = temp_root_ / "bin";
    std::filesystem::create_directories(browsers_);
    // The first entry does not exist, so the search must go on past a missing directory to find
    // the browser in the second.
    processes_.environment["PATH"] = "/nonexistent:" + browsers_.string();
    computer_audio_.clients = {AudioProcess{AudioOwner{"org.example.Player", "Player", true}, 20, false, true}};
    allow_computer_audio({"https://tallowby.com"});
  }
  // The file must be executable to count as a browser. It is not run: opening a call window is
  // recorded in `call_windows_`.
  void install_browser(const char* name = "chromium") {
    const auto path = browsers_ / name;
    std::ofstream(path) << "#!/bin/sh\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // The page of `view` starts a call, and whatever that sets off on the main thread runs.
  void page_calls(const std::string& view, bool main_frame = true, const std::string& url = call_page) {
    events().webrtc_wanted(view, main_frame, url);
    runtime_.run_until_idle();
  }
  void user_answers(const std::string& button) {
    // Answers the newest dialog. At least one must have been shown, or the index wraps around.
    platform_.answer_dialog(platform_.dialogs.size() - 1, button);
    runtime_.run_until_idle();
  }
  // A tab whose call the user opened in the call window; returns the window's label.
  std::string open_call_window() {
    install_browser();
    open_tab(call_page);
    page_calls("tab-1");
    user_answers("Open Call Window");
    return call_windows_.opened.empty() ? std::string() : call_windows_.opened.back().label;
  }
  // The defaults describe a message the shell accepts; a test changes the frame or the origin to
  // have it refused.
  void call_page_posts(const std::string& label, const std::string& body, bool main_frame = true,
                       const std::string& origin = "https://tallowby.com") {
    events().call_window_message(label, body, main_frame, origin);
    runtime_.run_until_idle();
  }
  // The script a call window should receive for one message, built by the same function the pages'
  // protocol uses, so the tests do not repeat its format.
  static std::string message(PageMessage kind, const std::string& payload = "") {
    return receive_script(kind, payload);
  }

  std::filesystem::path browsers_;
};

TEST_F(Calls, AFirstPartyMainFrameIsOfferedTheCallOncePerPageLoad) {
  install_browser("google-chrome");
  open_tab(call_page);
  // These three must show nothing and must not use up the page load's single offer either: the
  // call after them is still offered.
  page_calls("tab-1", false);                               // a sub-frame
  page_calls("tab-1", true, "https://evil.example/call");   // another site
  page_calls("tab-9");                                      // no such view
  EXPECT_THAT(platform_.dialogs, IsEmpty());

  page_calls("tab-1");
  ASSERT_EQ(platform_.dialogs.size(), 1u);
  const auto& offer = platform_.dialogs[0].spec;
  EXPECT_EQ(offer.title, "This call needs a browser engine with WebRTC");
  EXPECT_THAT(offer.message, HasSubstr("WebKitGTK 2.50.6"));
  EXPECT_THAT(offer.message, HasSubstr("a window of Google Chrome"));
  EXPECT_THAT(offer.buttons, ElementsAre("Open Call Window", "Cancel"));
  EXPECT_EQ(offer.cancel_button, "Cancel");
  EXPECT_EQ(offer.parent, "tab-1");

  page_calls("tab-1");
  EXPECT_EQ(platform_.dialogs.size(), 1u) << "the same page load was asked twice";
  user_answers("Cancel");
  EXPECT_THAT(call_windows_.opened, IsEmpty());
  EXPECT_THAT(platform_.opened, IsEmpty());

  // A committed load makes the view a new page, which allows one more offer even at the same
  // address.
  events().load_committed("tab-1", call_page);
  page_calls("tab-1");
  EXPECT_EQ(platform_.dialogs.size(), 2u) << "a new page load is asked again";
}

TEST_F(Calls, WithoutABrowserForACallWindowTheCallGoesToTheDefaultBrowser) {
  // No browser is installed here, so the offer has a different first button.
  open_tab(call_page);
  page_calls("tab-1");
  ASSERT_EQ(platform_.dialogs.size(), 1u);
  EXPECT_THAT(platform_.dialogs[0].spec.buttons, ElementsAre("Open in Browser", "Cancel"));
  user_answers("Open in Browser");
  EXPECT_THAT(platform_.opened, ElementsAre(call_page));
  EXPECT_THAT(call_windows_.opened, IsEmpty());
  EXPECT_THAT(labels(), ElementsAre("tab-1")) << "the tab stays";
}

TEST_F(Calls, TheCallWindowStartsTheBrowserWithItsOwnProfileSignedIn) {
  platform_.cookies = {{"session", ".tallowby.com", "s3cret"}};
  const auto label = open_call_window();
  ASSERT_EQ(label, "call-2");
  ASSERT_EQ(call_windows_.opened.size(), 1u);
  const auto& spec = call_windows_.opened[0];
  EXPECT_EQ(spec.browser, (browsers_ / "chromium").string());
  const auto profile = (data_dir_ / "call-window").string();
  ASSERT_EQ(spec.arguments.size(), 5u);
  EXPECT_TRUE(spec.arguments[0].starts_with("--app=data:text/html;")) << spec.arguments[0];
  EXPECT_THAT(spec.arguments, Contains("--remote-debugging-pipe"));
  EXPECT_THAT(spec.arguments, Contains("--user-data-dir=" + profile));
  EXPECT_THAT(spec.arguments, Contains("--crash-dumps-dir=" + profile + "/Crash Reports"));
  EXPECT_THAT(spec.arguments, Not(Contains("--no-sandbox")));
  EXPECT_THAT(spec.environment, ElementsAre(std::pair<std::string, std::string>{"CHROME_CONFIG_HOME", profile + "/config"}));
  struct stat info{};
  ASSERT_EQ(::stat(profile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(spec.page.url, call_page);
  // The service's domain as a whole: a call on another of its hosts is signed in too.
  ASSERT_EQ(spec.page.cookies.size(), 1u);
  EXPECT_EQ(spec.page.cookies[0].name, "session");
  EXPECT_EQ(spec.page.cookies[0].value, "s3cret");
  EXPECT_EQ(spec.page.cookies[0].url, "https://tallowby.com/");
  EXPECT_EQ(spec.page.cookies[0].domain, "tallowby.com");
  EXPECT_TRUE(spec.page.cookies[0].secure);
  EXPECT_THAT(spec.page.clear_origins, ElementsAre("https://tallowby.com"));
  EXPECT_EQ(spec.page.media_origin, "https://tallowby.com");
  EXPECT_EQ(spec.page_script, tabs::system_audio_source());
  EXPECT_EQ(spec.channel, "tallowbySystemAudio");
  events().call_window_committed(label, "https://app.tallowby.com/events/7/call");

  // Another call while it is open, the shell signed out meanwhile: the one window shows it with
  // what this call gets, and every service origin it showed is cleared first.
  platform_.cookies.clear();
  open_tab("https://tallowby.com/events/8/call");
  page_calls("tab-3", true, "https://tallowby.com/events/8/call");
  user_answers("Open Call Window");
  EXPECT_EQ(call_windows_.opened.size(), 1u);
  ASSERT_EQ(call_windows_.loads.size(), 1u);
  EXPECT_EQ(call_windows_.loads[0].first, label);
  EXPECT_EQ(call_windows_.loads[0].second.url, "https://tallowby.com/events/8/call");
  EXPECT_THAT(call_windows_.loads[0].second.cookies, IsEmpty());
  EXPECT_THAT(call_windows_.loads[0].second.clear_origins,
              ElementsAre("https://app.tallowby.com", "https://tallowby.com"));
  EXPECT_THAT(call_windows_.raised, ElementsAre(label));

  // Its browser crashed once the call showed: said once, and the next call starts a new window.
  events().call_window_committed(label, "https://tallowby.com/events/8/call");
  CapturedStderr captured;
  events().call_window_closed(label, "the browser of the call window ended unexpectedly");
  runtime_.run_until_idle();
  EXPECT_THAT(captured.text(), HasSubstr("calls: the browser of the call window ended unexpectedly"));
  EXPECT_THAT(platform_.opened, IsEmpty());
  events().load_committed("tab-1", call_page);
  page_calls("tab-1");
  user_answers("Open Call Window");
  EXPECT_EQ(call_windows_.opened.size(), 2u);
}

TEST_F(Calls, ABrowserThatEndsBeforeTheCallShowsHandsItToTheDefaultBrowserAndSaysWhy) {
  const auto label = open_call_window();
  const auto dialogs = platform_.dialogs.size();
  events().call_window_closed(label, "the browser of the call window ended unexpectedly");
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.opened, ElementsAre(call_page));
  ASSERT_EQ(platform_.dialogs.size(), dialogs + 1);
  const auto& told = platform_.dialogs.back().spec;
  EXPECT_EQ(told.title, "The call window could not start");
  EXPECT_THAT(told.message, HasSubstr("Chromium ended before the call loaded"));
  EXPECT_EQ(told.parent, "tab-1");
  // The page's next call is offered again.
  page_calls("tab-1");
  EXPECT_EQ(platform_.dialogs.size(), dialogs + 2);

  // The user closing a window that has not shown the call yet is the user's choice.
  user_answers("Open Call Window");
  events().call_window_closed(call_windows_.opened.back().label, "");
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.opened, ElementsAre(call_page));
}

TEST_F(Calls, TheCallWindowHoldsNothingOfTheCallsBefore) {
  const auto profile = data_dir_ / "call-window";
  const auto kept = [&] { return std::filesystem::exists(profile / "Default" / "History"); };
  const auto leave_history = [&] {
    std::filesystem::create_directories(profile / "Default");
    std::ofstream(profile / "Default" / "History") << "https://tallowby.com/events/6/call";
  };
  leave_history();
  const auto label = open_call_window();
  EXPECT_FALSE(kept()) << "a new browser starts with what the last one kept";
  leave_history();
  events().call_window_closed(label, "");
  runtime_.run_until_idle();
  EXPECT_FALSE(kept()) << "the browser's history outlives the call";
}

TEST_F(Calls, APageThatIsNotTheServicesGoesBackToTheCallOnceThenClosesTheWindow) {
  const auto label = open_call_window();
  events().call_window_committed(label, call_page);
  events().call_window_committed(label, "chrome-extension://abc/page.html");
  EXPECT_THAT(call_windows_.navigations, ElementsAre(std::pair<std::string, std::string>{label, call_page}));
  EXPECT_THAT(call_windows_.closed, IsEmpty());

  CapturedStderr captured;
  events().call_window_committed(label, "chrome-error://chromewebdata/");
  runtime_.run_until_idle();
  EXPECT_THAT(call_windows_.closed, ElementsAre(label));
  EXPECT_EQ(call_windows_.navigations.size(), 1u);
  EXPECT_EQ(platform_.dialogs.back().spec.title, "The call window was closed");
  EXPECT_EQ(platform_.dialogs.back().spec.parent, "tab-1");
  EXPECT_THAT(captured.text(), HasSubstr("chrome-error://chromewebdata/"));
  events().call_window_closed(label, "");
  runtime_.run_until_idle();
  EXPECT_FALSE(calls::call_window_open(shell()));
  EXPECT_THAT(platform_.opened, IsEmpty());
}

TEST_F(Calls, AsRootTheBrowserRunsWithoutItsSandboxAndSignedOutWithoutACookie) {
  processes_.root = true;
  open_call_window();
  ASSERT_EQ(call_windows_.opened.size(), 1u);
  EXPECT_EQ(call_windows_.opened[0].arguments.back(), "--no-sandbox");
  EXPECT_THAT(call_windows_.opened[0].page.cookies, IsEmpty());
}

TEST_F(Calls, ABrowserThatCannotStartSendsTheCallToTheDefaultBrowser) {
  // The browser is found and offered, but starting it fails. The user has already agreed to the
  // call, so it goes to the default browser without a second question.
  call_windows_.open_error = "No such file or directory";
  CapturedStderr captured;
  open_call_window();
  EXPECT_THAT(platform_.opened, ElementsAre(call_page));
  EXPECT_THAT(captured.text(), HasSubstr("calls: could not start "));
}

TEST_F(Calls, TheCallWindowKeepsFirstPartyPagesAndHandsTheRestToTheBrowser) {
  const auto label = open_call_window();
  EXPECT_TRUE(events().call_window_navigation(label, "https://tallowby.com/events/7/call?rejoin=1"));
  EXPECT_FALSE(events().call_window_navigation(label, "https://example.org/elsewhere"));
  EXPECT_FALSE(events().call_window_navigation(label, "file:///etc/passwd"));
  EXPECT_THAT(platform_.opened, ElementsAre("https://example.org/elsewhere"));

  events().call_window_open_requested(label, "https://example.org/on-load", false);
  events().call_window_open_requested(label, "https://example.org/on-click", true);
  events().call_window_open_requested(label, "javascript:alert(1)", true);
  EXPECT_THAT(platform_.opened, ElementsAre("https://example.org/elsewhere", "https://example.org/on-click"));
  // The service's own pop-up opens in a tab of the shell, where the user is signed in.
  events().call_window_open_requested(label, "https://tallowby.com/events/7/notes", false);
  events().call_window_open_requested(label, "https://tallowby.com/events/7/chat", true);
  runtime_.run_until_idle();
  EXPECT_THAT(labels(), ElementsAre("tab-1", "tab-3"));
  EXPECT_EQ(platform_.windows.at("tab-3").tab.page_url, "https://tallowby.com/events/7/chat");
  EXPECT_EQ(platform_.opened.size(), 2u);
}

TEST_F(Calls, TheCaptureMovesBetweenATabAndTheCallWindowAndEndsWithTheWindow) {
  const auto label = open_call_window();
  call_page_posts(label, "start", false);                       // a frame of the call window
  call_page_posts(label, "start", true, "http://localhost:1");  // another site's document
  EXPECT_THAT(computer_audio_.begun, IsEmpty());

  call_page_posts(label, "start");
  ASSERT_EQ(computer_audio_.begun.size(), 1u);
  // The other browser takes samples as base64 text in a script.
  const std::vector<std::uint8_t> block = {1, 2, 3};
  // Samples carry the number of the capture they belong to, so the test reads the current one
  // before sending them.
  computer_audio_.events(0).samples(shell().audio_generations().current.load(), block);
  runtime_.run_until_idle();
  EXPECT_THAT(call_windows_.scripts_for(label),
              ElementsAre(message(PageMessage::Started), message(PageMessage::Samples, "AQID")));

  // Computer audio has one owner at a time. A start from the tab takes it from the call window,
  // which is told why it ended; the start after that takes it back in the same way, and a single
  // capture is left running.
  events().system_audio_message("tab-1", "start", true, call_page);
  runtime_.run_until_idle();
  EXPECT_THAT(call_windows_.scripts_for(label),
              ElementsAre(message(PageMessage::Started), message(PageMessage::Samples, "AQID"),
                          message(PageMessage::Ended, "Computer audio moved to another tab")));
  call_page_posts(label, "start");
  EXPECT_EQ(platform_.audio_in("tab-1").back(), "ended:Computer audio moved to another tab");
  EXPECT_EQ(computer_audio_.running(), 1);

  events().call_window_closed(label, "");
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 0) << "the closed call window's capture goes on";
}

TEST_F(Calls, AQuitClosesTheCallWindowAfterItsPageAndTheUserAgree) {
  const auto label = open_call_window();
  lifecycle::begin_closing_every_tab(shell(), lifecycle::QuitMode::Completely);
  // "false" means the page has no objection to closing. The call window's page is asked only after
  // the tab has answered.
  platform_.answer_script(0, "false");  // the tab's leave check
  runtime_.run_until_idle();
  ASSERT_EQ(call_windows_.evaluations.size(), 1u);
  EXPECT_EQ(call_windows_.evaluations[0].script, tabs::leave_check_script);

  // The call page wants to stay, and so does the user: the quit ends, the window stays.
  call_windows_.evaluations[0].done("true");
  runtime_.run_until_idle();
  ASSERT_EQ(platform_.dialogs.back().spec.title, "Leave this page?");
  user_answers("Stay");
  EXPECT_THAT(call_windows_.closed, IsEmpty());
  EXPECT_FALSE(shell().lifecycle()->quitting);
  EXPECT_THAT(platform_.quits, IsEmpty());

  // Quitting again with the page agreeing closes it; the process ends once it is gone.
  lifecycle::begin_closing_every_tab(shell(), lifecycle::QuitMode::Completely);
  ASSERT_EQ(call_windows_.evaluations.size(), 2u);
  call_windows_.evaluations[1].done("false");
  runtime_.run_until_idle();
  EXPECT_THAT(call_windows_.closed, ElementsAre(label));
  // Asking the browser to close is not enough. The process waits for the report that the window is
  // gone, so it does not end ahead of it.
  EXPECT_THAT(platform_.quits, IsEmpty());
  events().call_window_closed(label, "");
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.quits, ElementsAre(0));
}

TEST_F(Calls, ACallWindowPageThatNeverAnswersIsClosedAfterTheLeaveCheckTimeOut) {
  const auto label = open_call_window();
  bool done = false;
  calls::close_call_window(shell(), [&done] { done = true; });
  runtime_.run_until_idle();
  ASSERT_EQ(call_windows_.evaluations.size(), 1u);
  EXPECT_THAT(call_windows_.closed, IsEmpty());
  // Silence counts as consent once the time is up, so a hung page cannot hold the window open. The
  // callback still waits for the window's actual end.
  runtime_.advance(tabs::leave_check_timeout);
  EXPECT_THAT(call_windows_.closed, ElementsAre(label));
  EXPECT_FALSE(done) << "done before the window was gone";
  events().call_window_closed(label, "");
  runtime_.run_until_idle();
  EXPECT_TRUE(done);
  // A page's late answer changes nothing.
  call_windows_.evaluations[0].done("true");
  runtime_.run_until_idle();
  EXPECT_EQ(platform_.dialogs.size(), 1u) << "only the offer was shown";
}

}  // namespace
}  // namespace tallowby::desktop::testing

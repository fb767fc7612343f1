/*
 * Drives quits, restarts and session ends against the fake platform, with the test playing both
 * the page and the user. A run starts through lifecycle::begin_closing_every_tab, a menu action or
 * terminate_requested, and then waits on leave checks, which page_answers resolves. A page that
 * wants to stay leads to a dialog, which user_answers resolves. Outcomes are read from what the
 * fake platform recorded (quits, restarts, termination replies, its log) and from the lifecycle
 * flags. The fake records an exit without ending the process, so a test that goes on to another
 * quit may have to call clear_quit first.
 */
#include "desktop/lifecycle/keep_running.h"
#include "desktop/lifecycle/quit.h"
#include "desktop/platform/files.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/last_location.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using lifecycle::QuitMode;
using platform::TerminateAnswer;

// Quits with pages that answer the leave check: each tab's check is answered as the test says,
// "true" meaning the page wants to stay.
class Quitting : public ShellTest {
 protected:
  // Answers the pending leave check of `label`.
  void page_answers(const std::string& label, const std::string& answer) {
    // Takes the first entry for this view that still has a callback. The index matters, because
    // answer_script addresses the script by its place in the list.
    for (std::size_t i = 0; i < platform_.scripts.size(); ++i) {
      if (platform_.scripts[i].view == label && platform_.scripts[i].done) {
        platform_.answer_script(i, answer);
        // Lets the work that follows from the answer finish, so the caller can check results
        // straight away.
        runtime_.run_until_idle();
        return;
      }
    }
    // Records the failure but doesn't stop the test, so later expectations may fail as a
    // consequence of this one.
    ADD_FAILURE() << "no pending leave check in " << label;
  }
  // Answers the newest dialog, so one must have been shown before the call.
  void user_answers(const std::string& button) {
    platform_.answer_dialog(platform_.dialogs.size() - 1, button);
    runtime_.run_until_idle();
  }
  // Returns a copy taken at the time of the call; call it again after each step to see what
  // changed.
  state::Lifecycle flags() { return *shell().lifecycle(); }
  // A name before :: is looked up among namespaces and types only, so this reaches the namespace
  // and not the member function of the same name.
  void keep_running(bool on) { keep_running::set(shell(), on); }
};

TEST_F(Quitting, AFullQuitClosesEveryTabOldestFirstThenExits) {
  open_tab("https://tallowby.com/events/1");
  open_tab("https://tallowby.com/events/2");
  open_tab("https://tallowby.com/events/3");
  // Puts the middle tab in front, so the saved location can be told apart from both the oldest and
  // the newest tab's.
  events().window_focused("tab-2");
  lifecycle::begin_closing_every_tab(shell(), QuitMode::Completely);
  // Read before any page has answered: the location is saved as the quit begins, while the front
  // tab still exists.
  EXPECT_EQ(tabs::read_last_location(data_dir_), "https://tallowby.com/events/2") << "the front tab's location";
  page_answers("tab-1", "false");
  EXPECT_THAT(labels(), ElementsAre("tab-2", "tab-3"));
  EXPECT_THAT(platform_.quits, IsEmpty());
  page_answers("tab-2", "false");
  page_answers("tab-3", "false");
  EXPECT_THAT(labels(), IsEmpty());
  EXPECT_THAT(platform_.quits, ElementsAre(0));
  // After tab-2 closed, tab-3 was still open at events/3, yet the file keeps events/2.
  EXPECT_EQ(tabs::read_last_location(data_dir_), "https://tallowby.com/events/2") << "closing during a quit saves nothing";
  EXPECT_FALSE(platform_.logged("accessory")) << "closing the last tab during a quit is not the end of a window session";
}

TEST_F(Quitting, StayingOnAPageEndsTheQuitAndKeepsTheRemainingTabs) {
  open_tab("https://tallowby.com/events/1");
  open_tab("https://tallowby.com/events/2");
  open_tab("https://tallowby.com/events/3");
  lifecycle::begin_closing_every_tab(shell(), QuitMode::Completely);
  page_answers("tab-1", "false");
  page_answers("tab-2", "true");
  ASSERT_EQ(platform_.dialogs.size(), 1u);
  user_answers("Stay");
  // tab-1 had already closed and doesn't come back; tab-3 is kept although its page gave no
  // answer.
  EXPECT_THAT(labels(), ElementsAre("tab-2", "tab-3"));
  // All four flags must drop together, or the next quit would inherit the mode of the abandoned
  // one.
  EXPECT_FALSE(flags().quitting || flags().restart_after || flags().reply_pending || flags().stay_running);
  EXPECT_THAT(platform_.quits, IsEmpty());
  EXPECT_THAT(platform_.termination_replies, IsEmpty()) << "no one asked";
  EXPECT_FALSE(record("tab-2")->closing);

  // "Leave" instead goes on with the next tab and ends the process.
  lifecycle::begin_closing_every_tab(shell(), QuitMode::Completely);
  // A new quit asks tab-2 again; its earlier answer isn't remembered.
  page_answers("tab-2", "true");
  user_answers("Leave");
  page_answers("tab-3", "false");
  EXPECT_THAT(platform_.quits, ElementsAre(0));
}

// A leave dialog goes together with its window: here the page-opened tab that asked is finished by
// its page leaving for the browser while the dialog is up, and the dialog reports a dismissal.
TEST_F(Quitting, ALeaveDialogThatWentWithItsTabLetsTheQuitGoOn) {
  struct Case {
    const char* name;
    bool termination;  // the session asked to end, rather than the menu
    // The last entry expected in the platform's log.
    const char* ending;
  };
  const Case cases[] = {
      {"menu quit", false, "quit 0"},
      {"end of the session", true, "reply yes"},
  };
  for (const auto& c : cases) {
    // Every case gets a fresh shell without tabs, but the platform outlives it, so its log is
    // cleared separately.
    restart_shell();
    platform_.log.clear();
    const auto first = open_tab();
    // Passing window features is what marks the tab as opened by a page.
    const auto opened = *tabs::create_tab(shell(), "https://tallowby.com/x", platform::WindowFeatures{});
    runtime_.run_until_idle();
    if (c.termination) {
      EXPECT_EQ(events().terminate_requested(), TerminateAnswer::Later) << c.name;
      runtime_.run_until_idle();
    } else {
      lifecycle::begin_closing_every_tab(shell(), QuitMode::Completely);
    }
    page_answers(first, "false");
    page_answers(opened, "true");
    ASSERT_TRUE(platform_.logged("dialog Leave this page?")) << c.name;

    // This commit takes the tab's window away while its leave dialog is still unanswered.
    events().load_committed(opened, "https://example.com/elsewhere");
    runtime_.run_until_idle();
    ASSERT_FALSE(platform_.has_window(opened)) << c.name;
    // The dismissal arrives as the same "Stay" a user would choose. With the tab gone there is
    // nothing left to stay on, so it must not end the quit.
    user_answers("Stay");

    EXPECT_EQ(platform_.log.back(), c.ending) << c.name;
    EXPECT_FALSE(platform_.logged("reply no")) << c.name;
  }
}

TEST_F(Quitting, KeepRunningClosesTheWindowsAndStaysAlive) {
  keep_running(true);
  open_tab();
  open_tab();
  // With the setting on, the plain menu entry starts a keep-running quit.
  events().menu_action("quit");
  page_answers("tab-1", "false");
  page_answers("tab-2", "false");
  EXPECT_THAT(labels(), IsEmpty());
  EXPECT_THAT(platform_.quits, IsEmpty());
  EXPECT_EQ(platform_.restarts, 0);
  // The last presence change is away from a regular application, since no window is left.
  EXPECT_EQ(platform_.regular.back(), false);
  EXPECT_FALSE(flags().quitting) << "the quit is over";

  // Opened again, the application shows a window.
  events().menu_action("show-window");
  runtime_.run_until_idle();
  EXPECT_EQ(labels().size(), 1u);
}

// A keep-running quit can still become a full quit or a restart, while those two hold against
// later requests. For example, KeepRunning then Restart ends in "restart", but Completely then
// Restart ends in "quit 0".
TEST_F(Quitting, RepeatedRequestsChangeOnlyAKeepRunningQuit) {
  struct Case {
    QuitMode first, second;
    const char* ending;
  };
  const Case cases[] = {
      {QuitMode::KeepRunning, QuitMode::Completely, "quit 0"},
      {QuitMode::KeepRunning, QuitMode::Restart, "restart"},
      {QuitMode::KeepRunning, QuitMode::KeepRunning, "accessory"},
      {QuitMode::Completely, QuitMode::KeepRunning, "quit 0"},
      {QuitMode::Completely, QuitMode::Restart, "quit 0"},
      {QuitMode::Restart, QuitMode::Completely, "restart"},
      {QuitMode::Completely, QuitMode::Completely, "quit 0"},
  };
  for (const auto& c : cases) {
    const auto label = open_tab();
    // Cleared after the tab opens, so the log holds only what the two requests cause.
    platform_.log.clear();
    lifecycle::begin_closing_every_tab(shell(), c.first);
    lifecycle::begin_closing_every_tab(shell(), c.second);
    page_answers(label, "false");
    // Labels aren't reused, so the count covers this round's tab alone, even though the script
    // list keeps growing.
    EXPECT_EQ(platform_.scripts_in(label).size(), 1u) << "one sequence, one leave check";
    EXPECT_EQ(platform_.log.back(), c.ending) << static_cast<int>(c.first) << " then " << static_cast<int>(c.second);
    // Ends the quit by hand so that the next round's first request starts a new one instead of
    // joining this one.
    shell().lifecycle()->clear_quit();
  }
}

TEST_F(Quitting, ARestartShowsAWindowOnlyWhenOneWasShown) {
  const auto label = open_tab();
  lifecycle::begin_closing_every_tab(shell(), QuitMode::Restart);
  page_answers(label, "false");
  ASSERT_EQ(platform_.restarts, 1);
  EXPECT_TRUE(platform_.restart_shows_window);

  // Started hidden at login, no window ever opened: the new process starts hidden too.
  shell().lifecycle()->clear_quit();
  // No tab is left to ask, so running the pending tasks is enough to reach the second restart.
  lifecycle::begin_closing_every_tab(shell(), QuitMode::Restart);
  runtime_.run_until_idle();
  ASSERT_EQ(platform_.restarts, 2);
  EXPECT_FALSE(platform_.restart_shows_window);
}

TEST_F(Quitting, TheMenuChoosesTheQuitByTheSetting) {
  open_tab();
  // The page is left unanswered throughout this test, so the flags are read while each quit is
  // still waiting.
  keep_running(false);
  events().menu_action("quit");
  EXPECT_TRUE(flags().quitting);
  EXPECT_FALSE(flags().stay_running);
  // Without this the next menu action would meet a quit already under way instead of starting its
  // own.
  shell().lifecycle()->clear_quit();

  keep_running(true);
  events().menu_action("quit");
  EXPECT_TRUE(flags().stay_running);
  events().menu_action("quit-completely");
  EXPECT_FALSE(flags().stay_running) << "quit-completely turns it into a full quit";
  shell().lifecycle()->clear_quit();

  events().menu_action("restart-update");
  EXPECT_TRUE(flags().restart_after);
}

TEST_F(Quitting, TerminationWithNoTabEndsAtOnce) {
  shell();
  // With nothing to close, the session gets its answer directly and no later reply is owed.
  EXPECT_EQ(events().terminate_requested(), TerminateAnswer::Now);
  EXPECT_FALSE(flags().reply_pending);
}

TEST_F(Quitting, TerminationWithTabsClosesThemThenRepliesYes) {
  open_tab();
  EXPECT_EQ(events().terminate_requested(), TerminateAnswer::Later);
  runtime_.run_until_idle();
  EXPECT_TRUE(flags().reply_pending);
  page_answers("tab-1", "false");
  EXPECT_THAT(platform_.termination_replies, ElementsAre(true));
  EXPECT_THAT(platform_.quits, IsEmpty()) << "the reply ends the process, not a second exit";
}

TEST_F(Quitting, TerminationAnsweredNoWhenTheUserStays) {
  open_tab();
  open_tab();
  EXPECT_EQ(events().terminate_requested(), TerminateAnswer::Later);
  runtime_.run_until_idle();
  // One refusal settles the whole request: tab-2 stays open without its page being answered for.
  page_answers("tab-1", "true");
  user_answers("Stay");
  EXPECT_THAT(platform_.termination_replies, ElementsAre(false));
  EXPECT_THAT(labels(), ElementsAre("tab-1", "tab-2"));
  EXPECT_FALSE(flags().quitting || flags().reply_pending);
}

TEST_F(Quitting, TerminationDuringAKeepRunningQuitEndsItInTheReply) {
  keep_running(true);
  open_tab();
  events().menu_action("quit");
  // The request takes over the quit already running: its keep-running mode is dropped, and the one
  // answer from tab-1 is enough to finish it.
  EXPECT_EQ(events().terminate_requested(), TerminateAnswer::Later);
  EXPECT_FALSE(flags().stay_running);
  page_answers("tab-1", "false");
  EXPECT_THAT(platform_.termination_replies, ElementsAre(true));

  // During a full quit the request is refused: that quit ends the process itself.
  shell().lifecycle()->clear_quit();
  open_tab();
  lifecycle::begin_closing_every_tab(shell(), QuitMode::Completely);
  EXPECT_EQ(events().terminate_requested(), TerminateAnswer::Cancel);
  EXPECT_FALSE(flags().reply_pending);
}

TEST_F(Quitting, ClosingTheLastTabByHandKeepsTheApplication) {
  open_tab();
  events().window_close_requested("tab-1");
  page_answers("tab-1", "false");
  EXPECT_THAT(labels(), IsEmpty());
  EXPECT_THAT(platform_.quits, IsEmpty());
  // Closing by hand gives up the regular presence but, with a tray host, not the process.
  EXPECT_EQ(platform_.regular.back(), false);
}

TEST_F(Quitting, WithoutATrayHostTheApplicationIsAnOrdinaryWindowedOne) {
  events().tray_host_changed(false);
  open_tab("https://tallowby.com/events/7");
  events().window_close_requested("tab-1");
  page_answers("tab-1", "false");
  EXPECT_THAT(platform_.quits, ElementsAre(0)) << "an invisible process stays behind";
  // Outside a quit, closing the last tab does save its location.
  EXPECT_EQ(tabs::read_last_location(data_dir_), "https://tallowby.com/events/7");

  // Keep running has nothing to come back through either: its quit is a full one.
  keep_running(true);
  EXPECT_EQ(lifecycle::menu_quit_mode(shell()), QuitMode::Completely);
  // Once a host shows the menu-bar item, the menu-bar behaviour is back.
  events().tray_host_changed(true);
  EXPECT_EQ(lifecycle::menu_quit_mode(shell()), QuitMode::KeepRunning);
  // Drops the exit recorded in the first half, so the emptiness check below speaks for this close
  // only.
  platform_.quits.clear();
  open_tab();
  events().window_close_requested("tab-2");
  page_answers("tab-2", "false");
  EXPECT_THAT(platform_.quits, IsEmpty());
}

TEST_F(Quitting, TheKeepRunningMarker) {
  shell();
  EXPECT_FALSE(keep_running::is_on(data_dir_));
  keep_running(true);
  EXPECT_TRUE(keep_running::is_on(data_dir_));
  EXPECT_EQ(files::read_text(data_dir_ / "keep-running-after-quit"), "Keep Running After Quitting Tallowby is on.\n");
  // The sentence is 43 characters long and the newline makes 44.
  EXPECT_EQ(files::read_text(data_dir_ / "keep-running-after-quit")->size(), 44u);
  EXPECT_THAT(login_item_.calls, ElementsAre("enable")) << "turning it on makes the application start at login";
  keep_running(true);
  // The login item is asked about first, and one already enabled isn't registered again.
  EXPECT_THAT(login_item_.calls, ElementsAre("enable")) << "already registered";
  keep_running(false);
  EXPECT_FALSE(keep_running::is_on(data_dir_));
  EXPECT_TRUE(login_item_.enabled) << "turning it off leaves the login item";

  // Sets up a disabled item whose state can't be queried. The call list is never cleared, so the
  // new registration shows as a second "enable".
  login_item_.enabled = false;
  login_item_.query_error = "no autostart directory";
  keep_running(true);
  EXPECT_THAT(login_item_.calls, ElementsAre("enable", "enable")) << "a failed question registers";
}

}  // namespace
}  // namespace tallowby::desktop::testing

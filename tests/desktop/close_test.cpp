/*
 * Checks how a tab closes, from the request to the callback that reports the end. close_tab runs a
 * leave check in the page; the answer "true" leads to a dialog, while another answer, or none in
 * time, closes the tab. The tests play the page and the user through answer_script and
 * answer_dialog, then run the runtime so that the shell acts on the answer. Callbacks append to
 * the shared list finished, which shows which ran and in what order. Some tests call finish_close
 * directly to reach the last step without a leave check.
 */
#include "desktop/tabs/close.h"
#include "desktop/tabs/last_location.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* leave_message =
    "This page is still doing something — a live stage connection, or changes that are not saved yet. Leaving "
    "disconnects or discards it; a live show keeps running for everyone else.";

class Closing : public ShellTest {
 protected:
  // A close callback that records its name when it runs.
  state::CloseDone done(std::string name) {
    // The callback holds a copy of the name but only a pointer to the fixture, so it must not run
    // after the test has ended.
    return [this, name] { finished.push_back(name); };
  }
  // The pending leave check of `label`, which must be the only script ever run in it.
  std::size_t leave_check(const std::string& label) {
    // Gives an index into all recorded scripts, as answer_script expects, not into those of this
    // tab. A tab that is checked twice fails the expectation, so tests that close a tab again work
    // out the index themselves.
    const auto found = platform_.scripts_in(label);
    EXPECT_EQ(found.size(), 1u) << "leave checks run in " << label;
    for (std::size_t i = 0; i < platform_.scripts.size(); ++i) {
      if (platform_.scripts[i].view == label) return i;
    }
    return 0;
  }
  // True only while both the shell's record and the window exist, so a false result does not tell
  // which of them is gone.
  bool is_open(const std::string& label) { return record(label).has_value() && platform_.has_window(label); }

  std::vector<std::string> finished;
};

TEST_F(Closing, ThePageIsAskedWithTheLeaveCheck) {
  open_tab();
  events().window_close_requested("tab-1");
  ASSERT_EQ(platform_.scripts.size(), 1u);
  EXPECT_EQ(platform_.scripts[0].view, "tab-1");
  // A page that wants to keep the user calls preventDefault on beforeunload, so defaultPrevented
  // makes the script's result true.
  EXPECT_EQ(platform_.scripts[0].script,
            "(() => { const event = new Event('beforeunload', { cancelable: true }); window.dispatchEvent(event); "
            "return event.defaultPrevented })()");
  // The tab is marked as closing as soon as the check starts, but its window stays until the
  // outcome is known.
  EXPECT_TRUE(record("tab-1")->closing);
  EXPECT_TRUE(platform_.has_window("tab-1"));
}

TEST_F(Closing, OnlyTheAnswerTrueKeepsThePage) {
  struct Case {
    std::optional<std::string> answer;
    bool asks_the_user;
  };
  // Only a bare true counts, with whitespace around it allowed. The quoted string "true", TRUE, an
  // error object and a missing result all let the tab close without a question.
  const Case cases[] = {
      {"true", true},         {" true\n", true},       {"false", false}, {std::nullopt, false},
      {"\"true\"", false},    {"1", false},            {"", false},      {"{\"message\":\"boom\"}", false},
      {"TRUE", false},
  };
  for (const auto& c : cases) {
    // Each case gets a new tab because the one before was closed; scripts and dialogs pile up over
    // the cases, hence the lookup by label and the count taken before.
    const std::string label = open_tab();
    finished.clear();
    const auto dialogs = platform_.dialogs.size();
    tabs::close_tab(shell(), label, done("closed"));
    platform_.answer_script(leave_check(label), c.answer);
    runtime_.run_until_idle();
    const std::string name = c.answer.value_or("(no result)");
    if (c.asks_the_user) {
      EXPECT_EQ(platform_.dialogs.size(), dialogs + 1) << name;
      EXPECT_TRUE(is_open(label)) << name;
      EXPECT_THAT(finished, IsEmpty()) << name;
      platform_.answer_dialog(platform_.dialogs.size() - 1, "Leave");
      runtime_.run_until_idle();
    } else {
      EXPECT_EQ(platform_.dialogs.size(), dialogs) << name;
    }
    // Both paths meet here: after Leave, or straight after the answer, the tab is gone and its
    // callback has run exactly once.
    EXPECT_FALSE(is_open(label)) << name;
    EXPECT_THAT(finished, ElementsAre("closed")) << name;
  }
}

TEST_F(Closing, TheLeaveDialogBelongsToTheTabWindow) {
  open_tab();
  open_tab();
  tabs::close_tab(shell(), "tab-1", nullptr);
  platform_.answer_script(leave_check("tab-1"), "true");
  // The answer is acted on only when the runtime runs, so clearing the log here leaves just what
  // the answer causes: the window is presented first, then the dialog is shown.
  platform_.log.clear();
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.log, ElementsAre("present tab-1", "dialog Leave this page?"));
  ASSERT_EQ(platform_.dialogs.size(), 1u);
  const auto& spec = platform_.dialogs[0].spec;
  EXPECT_EQ(spec.title, "Leave this page?");
  EXPECT_EQ(spec.message, leave_message);
  EXPECT_THAT(spec.buttons, ElementsAre("Leave", "Stay"));
  EXPECT_EQ(spec.cancel_button, "Stay");
  EXPECT_EQ(spec.parent, "tab-1");
}

TEST_F(Closing, APageThatNeverAnswersClosesAfterOneAndAHalfSeconds) {
  open_tab();
  tabs::close_tab(shell(), "tab-1", done("closed"));
  // The limit is 1500 ms: at 1499 the tab is still open, and one more millisecond closes it.
  runtime_.advance(std::chrono::milliseconds(1499));
  EXPECT_TRUE(is_open("tab-1"));
  runtime_.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(is_open("tab-1"));
  EXPECT_THAT(finished, ElementsAre("closed"));

  // The late answer lost the race and changes nothing.
  platform_.answer_script(0, "true");
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.dialogs, IsEmpty());
  EXPECT_THAT(finished, ElementsAre("closed"));
}

TEST_F(Closing, AnAnswerInTimeStopsTheTimer) {
  open_tab();
  tabs::close_tab(shell(), "tab-1", done("closed"));
  runtime_.advance(std::chrono::milliseconds(1000));
  platform_.answer_script(0, "true");
  // 1000 + 1000 ms is past the 1500 ms limit, so the tab would be gone by now if the answer had
  // not stopped the timer.
  runtime_.advance(std::chrono::milliseconds(1000));
  ASSERT_EQ(platform_.dialogs.size(), 1u);
  EXPECT_TRUE(is_open("tab-1"));
  EXPECT_THAT(finished, IsEmpty());
  // However long the user takes, the dialog decides.
  runtime_.advance(std::chrono::minutes(5));
  EXPECT_TRUE(is_open("tab-1"));
  platform_.answer_dialog(0, "Leave");
  runtime_.run_until_idle();
  EXPECT_FALSE(is_open("tab-1"));
  EXPECT_THAT(finished, ElementsAre("closed"));
}

TEST_F(Closing, ASecondCloseWaitsForTheFirst) {
  open_tab();
  tabs::close_tab(shell(), "tab-1", done("first"));
  tabs::close_tab(shell(), "tab-1", done("second"));
  events().window_close_requested("tab-1");
  tabs::close_tab(shell(), "tab-1", done("third"));
  EXPECT_EQ(platform_.scripts_in("tab-1").size(), 1u);
  // Three callbacks were passed but only two wait in the record, since the first belongs to the
  // running close; the window's own request adds none.
  EXPECT_EQ(record("tab-1")->close_waiters.size(), 2u);
  platform_.answer_script(0, "false");
  runtime_.run_until_idle();
  EXPECT_FALSE(is_open("tab-1"));
  EXPECT_THAT(finished, ElementsAre("first", "second", "third"));
}

TEST_F(Closing, StayKeepsTheTabAndDropsEveryWaiter) {
  open_tab();
  open_tab();
  {
    // The block ends this handle's life before close_tab runs.
    auto lifecycle = shell().lifecycle();
    lifecycle->quitting = true;
    lifecycle->restart_after = true;
    lifecycle->reply_pending = true;
    lifecycle->stay_running = true;
    lifecycle->sign_in_help_offered = true;
  }
  tabs::close_tab(shell(), "tab-1", done("first"));
  platform_.answer_script(0, "true");
  runtime_.run_until_idle();
  // This close arrives while the dialog is open, so it joins as a waiter, and Stay must drop it
  // along with the first.
  tabs::close_tab(shell(), "tab-1", done("second"));
  platform_.answer_dialog(0, "Stay");
  runtime_.run_until_idle();

  EXPECT_TRUE(is_open("tab-1"));
  EXPECT_FALSE(record("tab-1")->closing);
  EXPECT_THAT(record("tab-1")->close_waiters, IsEmpty());
  EXPECT_THAT(finished, IsEmpty());
  const auto lifecycle = *shell().lifecycle();
  // Stay calls off a quit in progress, so all four flags that belong to it are reset;
  // sign_in_help_offered is kept.
  EXPECT_FALSE(lifecycle.quitting || lifecycle.restart_after || lifecycle.reply_pending || lifecycle.stay_running);
  EXPECT_TRUE(lifecycle.sign_in_help_offered);

  // The tab can be closed again, with a fresh leave check.
  tabs::close_tab(shell(), "tab-1", done("again"));
  EXPECT_EQ(platform_.scripts_in("tab-1").size(), 2u);
  platform_.answer_script(1, "false");
  runtime_.run_until_idle();
  EXPECT_FALSE(is_open("tab-1"));
  EXPECT_THAT(finished, ElementsAre("again"));
}

TEST_F(Closing, DismissingTheDialogMeansStay) {
  open_tab();
  tabs::close_tab(shell(), "tab-1", done("closed"));
  platform_.answer_script(0, "true");
  runtime_.run_until_idle();
  // Dismissing is played by answering with the name of the dialog's cancel button.
  platform_.answer_dialog(0, *platform_.dialogs[0].spec.cancel_button);
  runtime_.run_until_idle();
  EXPECT_TRUE(is_open("tab-1"));
  EXPECT_THAT(finished, IsEmpty());
}

TEST_F(Closing, GoneTabsAndPagesCloseAtOnce) {
  // No such tab: the callback runs at once, so a caller can never stall on it.
  tabs::close_tab(shell(), "tab-7", done("unknown"));
  EXPECT_THAT(finished, ElementsAre("unknown"));

  // The page view is gone: no leave check.
  open_tab();
  platform_.drop_view("tab-1");
  // The runtime is not run here: without a page to ask, the close finishes within the call.
  tabs::close_tab(shell(), "tab-1", done("no page"));
  EXPECT_THAT(finished, ElementsAre("unknown", "no page"));
  EXPECT_FALSE(is_open("tab-1"));

  // The check cannot even start.
  open_tab();
  platform_.scripts_cannot_start.insert("tab-2");
  tabs::close_tab(shell(), "tab-2", done("no script"));
  runtime_.run_until_idle();
  EXPECT_THAT(finished, ElementsAre("unknown", "no page", "no script"));
  EXPECT_FALSE(is_open("tab-2"));
  // Two seconds pass the 1500 ms limit, which shows that no leftover timer runs the callback a
  // second time.
  runtime_.advance(std::chrono::seconds(2));
  EXPECT_EQ(finished.size(), 3u);

  // The window vanished while the page wanted to stay: nobody is asked.
  open_tab();
  tabs::close_tab(shell(), "tab-3", done("no window"));
  // The answer is given before the window goes but handled after it, so the wish to stay meets a
  // missing window and the close goes through.
  platform_.answer_script(platform_.scripts.size() - 1, "true");
  platform_.drop_window("tab-3");
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.dialogs, IsEmpty());
  EXPECT_EQ(finished.back(), "no window");
  EXPECT_FALSE(record("tab-3").has_value());
}

TEST_F(Closing, OnlyTabWindowsGoThroughTheClosePath) {
  open_tab();
  // None of these labels is "tab-" with a number, so the request is ignored; even the bare "tab"
  // does not count.
  for (const char* other : {"popup-2", "header-1", "tab", "main"}) events().window_close_requested(other);
  EXPECT_THAT(platform_.scripts, IsEmpty());
  EXPECT_TRUE(is_open("tab-1"));
}

TEST_F(Closing, ClosingTheFrontTabRemembersItsLocation) {
  open_tab("https://tallowby.com/events/1");
  open_tab("https://tallowby.com/events/2");
  open_tab("https://tallowby.com/events/3");
  // Puts tab-2 in front, so that the first close below hits a background tab and the second the
  // front one.
  events().window_focused("tab-2");

  // Not the front tab: nothing is saved.
  tabs::finish_close(shell(), "tab-3", nullptr);
  EXPECT_FALSE(std::filesystem::exists(last_url_file()));
  EXPECT_EQ(active(), "tab-2");

  tabs::finish_close(shell(), "tab-2", nullptr);
  EXPECT_EQ(tabs::read_last_location(data_dir_), "https://tallowby.com/events/2");
  // No other tab is made active in its place. The last close below therefore saves its address
  // although no tab is active.
  EXPECT_EQ(active(), std::nullopt);
  EXPECT_THAT(labels(), ElementsAre("tab-1"));
  EXPECT_TRUE(platform_.logged("destroy tab-2"));
  EXPECT_THAT(platform_.regular, ElementsAre(true, true, true)) << "tabs remain: the application stays regular";

  // The last tab: saved, and the application goes back to having no windows of its own.
  tabs::finish_close(shell(), "tab-1", nullptr);
  EXPECT_EQ(tabs::read_last_location(data_dir_), "https://tallowby.com/events/1");
  EXPECT_THAT(platform_.regular, ElementsAre(true, true, true, false));
  EXPECT_THAT(labels(), IsEmpty());
}

TEST_F(Closing, DuringAQuitNothingIsSavedAndThePresenceStays) {
  open_tab("https://tallowby.com/events/1");
  shell().lifecycle()->quitting = true;
  tabs::finish_close(shell(), "tab-1", nullptr);
  EXPECT_FALSE(std::filesystem::exists(last_url_file()));
  // The single true comes from opening the tab; the closing false of the test above is not sent
  // while quitting.
  EXPECT_THAT(platform_.regular, ElementsAre(true));
  EXPECT_FALSE(platform_.has_window("tab-1"));
}

// A quit drives close_tab tab after tab through the callbacks; a page that keeps the user stops it.
TEST_F(Closing, CallbacksChainClosesOneTabAfterAnother) {
  open_tab();
  open_tab();
  open_tab();
  // The function passes itself on as the callback, so it needs a name and captures by reference;
  // it must not be called after this test returns.
  std::function<void()> close_next = [&] {
    const auto remaining = labels();
    if (remaining.empty()) {
      finished.push_back("all closed");
      return;
    }
    // The labels are read anew at each step, so the chain goes on with whichever tab is now first.
    tabs::close_tab(shell(), remaining.front(), close_next);
  };
  close_next();
  platform_.answer_script(leave_check("tab-1"), "false");
  runtime_.run_until_idle();
  EXPECT_THAT(labels(), ElementsAre("tab-2", "tab-3"));
  platform_.answer_script(leave_check("tab-2"), "true");
  runtime_.run_until_idle();
  platform_.answer_dialog(0, "Stay");
  runtime_.run_until_idle();
  EXPECT_THAT(labels(), ElementsAre("tab-2", "tab-3"));
  EXPECT_THAT(finished, IsEmpty());
  // Stay dropped the callback that would have gone on to tab-3, so that page was never asked.
  EXPECT_THAT(platform_.scripts_in("tab-3"), IsEmpty());

  close_next();
  // The newest script is the second check of tab-2; leave_check would fail here, as it accepts
  // only one per tab.
  platform_.answer_script(platform_.scripts.size() - 1, "true");
  runtime_.run_until_idle();
  platform_.answer_dialog(1, "Leave");
  // Leave closes tab-2, and its callback starts the check of tab-3. Nobody answers that one, so
  // the 1500 ms limit closes it within these two seconds and the chain ends.
  runtime_.advance(std::chrono::seconds(2));
  EXPECT_THAT(labels(), IsEmpty());
  EXPECT_THAT(finished, ElementsAre("all closed"));
}

}  // namespace
}  // namespace tallowby::desktop::testing

// The logic with real worker threads beside the main thread: the agenda loop, reminders and the
// header refresher run on the pool while the user opens, closes and quits tabs. Built and run
// under ThreadSanitizer by the test command, where a race in the shell's state fails the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/config/config.h"
#include "desktop/app/setup.h"
#include "desktop/app/connect_features.h"
#include "desktop/app/shell_events.h"
#include "desktop/bridge/host.h"
#include "desktop/state/shell.h"
#include "fake_computer_audio.h"
#include "fake_platform.h"
#include "fake_call_windows.h"
#include "fake_processes.h"
#include "fake_services.h"
#include "threaded_runtime.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Pair;
using std::chrono::milliseconds;

std::string agenda_answer() {
  std::ifstream in(std::string(TALLOWBY_SOURCE_DIR) + "/tests/data/agenda/agenda_plain.json", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Threads : public ::testing::Test {
 protected:
  Threads() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowby-threads-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    temp_root_ = pattern;
    // The first event of the agenda starts at 14:12 UTC: its reminder falls inside the run.
    runtime_.set_system_time(std::chrono::sys_days{std::chrono::year{2025} / 1 / 15} + std::chrono::hours(14));
    http_.answer(200, agenda_answer());
    auto config = config::ShellConfig::from_env({{"TALLOWBY_DESKTOP_SESSION", "s3cret-token"}}, {},
                                                {"Mozilla/5.0 (X11; Linux x86_64) Version/17.0 Safari/605.1.15", false});
    shell_ = std::make_unique<Shell>(std::move(config), platform_, runtime_,
                                     platform::Services{http_, notifier_, login_item_, updater_, processes_, call_windows_}, temp_root_ / "data",
                                     zone_, computer_audio_);
    app::connect_features(*shell_);
    events_ = std::make_unique<app::ShellEvents>(*shell_);
  }
  ~Threads() override {
    processes_.end_commands();  // a command still hanging would hold its thread
    runtime_.stop();            // the pool's tasks hold the shell
    events_.reset();
    shell_.reset();
    std::error_code ec;
    std::filesystem::remove_all(temp_root_, ec);
  }

  // Answers every pending leave check: the pages let themselves be left.
  void pages_let_go() {
    for (std::size_t i = 0; i < platform_.scripts.size(); ++i) {
      if (platform_.scripts[i].done) platform_.answer_script(i, "false");
    }
  }
  std::vector<std::string> tabs() {
    std::vector<std::string> labels;
    for (const auto& record : shell_->tabs()->records) labels.push_back(record.label);
    return labels;
  }

  ThreadedRuntime runtime_;
  FakePlatform platform_{runtime_};
  FakeHttp http_;
  FakeNotifier notifier_;
  FakeLoginItem login_item_;
  FakeTimeZone zone_;
  FakeUpdater updater_;
  FakeProcesses processes_;
  FakeCallWindows call_windows_;
  FakeComputerAudio computer_audio_;
  std::filesystem::path temp_root_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<app::ShellEvents> events_;
};

TEST_F(Threads, TheAgendaLoopAndRemindersRunBesideTheUsersTabs) {
  ASSERT_EQ(app::setup(*shell_), std::nullopt);
  runtime_.pump();
  int step = 0;
  // Fifteen minutes in steps of a second: four agenda fetches, thirty renders, the reminder of
  // 14:07, two thousand header refreshes, and the user's tabs coming and going meanwhile.
  runtime_.advance(milliseconds(15 * 60'000), milliseconds(1'000), [&] {
    pages_let_go();
    switch (step++ % 6) {
      case 0:
        events_->menu_action("new-tab");
        break;
      case 1:
        if (const auto open = tabs(); !open.empty()) events_->load_finished(open.back());
        break;
      case 2:
        events_->menu_action("agenda-refresh");
        break;
      case 3:
        if (const auto open = tabs(); open.size() > 2) events_->window_close_requested(open.front());
        break;
      case 4:
        if (const auto open = tabs(); !open.empty()) events_->window_focused(open.back());
        break;
      default:
        events_->page_state_changed("tab-1");
        break;
    }
  });
  pages_let_go();
  runtime_.pump();

  EXPECT_THAT(platform_.off_main_calls, IsEmpty());
  EXPECT_THAT(notifier_.shown, Contains(Pair("Starting in 5 minutes: Rehearsal with the band", "The Lanterns")));
  EXPECT_EQ(std::count(notifier_.shown.begin(), notifier_.shown.end(), notifier_.shown.front()), 1)
      << "reminded once";
  EXPECT_GE(http_.requests.size(), 15u) << "a fetch a minute at least";
  EXPECT_EQ(shell_->agenda()->status, agenda::AgendaStatus::Ok);
  EXPECT_THAT(platform_.log, Contains("tray-menu"));
  EXPECT_GE(tabs().size(), 1u);
}

TEST_F(Threads, AQuitClosesEveryTabWhileTheLoopsRun) {
  ASSERT_EQ(app::setup(*shell_), std::nullopt);
  runtime_.pump();
  for (int i = 0; i < 3; ++i) events_->menu_action("new-tab");
  runtime_.pump();
  ASSERT_EQ(tabs().size(), 4u);

  events_->menu_action("quit");
  runtime_.advance(milliseconds(120'000), milliseconds(500), [&] { pages_let_go(); });

  EXPECT_THAT(tabs(), IsEmpty());
  EXPECT_THAT(platform_.log, Contains("quit 0"));
  EXPECT_THAT(platform_.off_main_calls, IsEmpty());
}

// Bridge commands that hang (more of them than there are workers) hold up neither the agenda nor
// a quit; the end of the application kills them, and none starts after it.
TEST_F(Threads, HungBridgeCommandsHoldUpNothing) {
  ASSERT_EQ(app::setup(*shell_), std::nullopt);
  runtime_.pump();
  processes_.hung = {"permissions", "uninstall"};
  std::atomic<int> ended{0};
  std::vector<std::string> failures;
  std::mutex failures_mutex;
  const auto done = [&](Result<platform::CommandOutput> outcome) {
    {
      std::lock_guard lock(failures_mutex);
      failures.push_back(outcome ? "ran, status " + std::to_string(outcome->code) : outcome.error());
    }
    ++ended;
  };
  for (int i = 0; i < 5; ++i) bridge::run_bridge(*shell_, "/opt/bridge/tallowby-bridge", {"permissions"}, done);
  bridge::run_bridge(*shell_, "/opt/bridge/tallowby-bridge", {"uninstall"}, done);
  ASSERT_TRUE(processes_.wait_for_hanging(6)) << processes_.hanging() << " commands running at once";

  const auto asked = http_.requests.size();
  events_->menu_action("agenda-refresh");
  runtime_.pump();
  EXPECT_GT(http_.requests.size(), asked) << "the agenda is fetched while the commands hang";

  events_->menu_action("quit");
  runtime_.advance(milliseconds(10'000), milliseconds(500), [&] { pages_let_go(); });
  EXPECT_THAT(platform_.log, Contains("quit 0"));

  bridge::stop(*shell_);
  runtime_.stop();
  EXPECT_EQ(ended.load(), 6) << "every command ended with the application";
  EXPECT_EQ(processes_.hanging(), 0u);
  EXPECT_THAT(failures, ::testing::Each("ran, status 9"));
  EXPECT_THAT(processes_.time_limits,
              ::testing::UnorderedElementsAre(bridge::permissions_time_limit, bridge::permissions_time_limit,
                                     bridge::permissions_time_limit, bridge::permissions_time_limit,
                                     bridge::permissions_time_limit, bridge::command_time_limit));
  EXPECT_FALSE(processes_.run({"/opt/bridge/tallowby-bridge", {"setup"}, {}, {}, {}}, bridge::command_time_limit))
      << "no command starts once the application has ended them";
}

}  // namespace
}  // namespace tallowby::desktop::testing

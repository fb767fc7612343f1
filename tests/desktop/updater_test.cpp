// The update schedule, the checks and the user's check, against a scripted feed and an updater
// that plays the download.
#include "desktop/updater/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/build_config.h"
#include "desktop/menus/actions.h"
#include "desktop/tray/tray.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using updates::UpdatePhase;

const std::string feed_url = "http://127.0.0.1:9/desktop/latest.json";
const std::string running = std::string(build::version);

std::string feed(const std::string& version, const std::string& url = "https://releases.tallowby.com/t.tar.gz") {
  return R"({"version": ")" + version + R"(", "notes": "n", "platforms": {"linux-x86_64": {"url": ")" + url +
         R"(", "signature": "c2lnbmF0dXJl"}}})";
}

class UpdaterTest : public ShellTest {
 protected:
  UpdaterTest() { configure({{"TALLOWBY_DESKTOP_UPDATE_FEED", feed_url}}); }
  ~UpdaterTest() override { EXPECT_FALSE(updater::check_running()) << "a check was left running"; }

  // The menus as the application shows them, with the update row mirrored in both.
  void install_menus() {
    ASSERT_EQ(menus::install(shell()), std::nullopt);
    ASSERT_EQ(tray::install(shell()), std::nullopt);
    runtime_.run_until_idle();
  }
  std::size_t feed_requests() const {
    return std::count_if(http_.requests.begin(), http_.requests.end(),
                         [](const auto& request) { return request.url.find("latest.json") != std::string::npos; });
  }
  UpdatePhase phase() { return shell().updates()->phase; }
  std::pair<std::string, bool> app_update_item() { return platform_.app_menu_items.at("app-update"); }
  // The one dialog shown, as title, message and buttons.
  const platform::DialogSpec& only_dialog() {
    EXPECT_EQ(platform_.dialogs.size(), 1u);
    return platform_.dialogs.back().spec;
  }
  // The user's check, run until it has answered or waits.
  void user_check() {
    updater::check_now(shell());
    runtime_.run_until_idle();
  }
};

TEST_F(UpdaterTest, StartUpChecksTwentySecondsLaterAndThenFourHoursAfterEachCheckEnded) {
  http_.answer(200, feed("0.4.0"));
  updater_.install_error = "the update download failed";
  // The first download takes an hour: the next check counts from its end.
  bool first = true;
  updater_.during_download = [&] {
    if (std::exchange(first, false)) runtime_.advance(1h);
  };
  CapturedStderr failures;
  ASSERT_EQ(app::setup(shell()), std::nullopt);
  runtime_.advance(20s - 1ms);
  EXPECT_EQ(feed_requests(), 0u);
  runtime_.advance(1ms);
  EXPECT_EQ(feed_requests(), 1u);
  EXPECT_EQ(phase(), UpdatePhase::Failed);

  runtime_.advance(4h - 1ms);
  EXPECT_EQ(feed_requests(), 1u) << "four hours after the check started is too early";
  runtime_.advance(1ms);
  EXPECT_EQ(feed_requests(), 2u);
  runtime_.advance(4h);
  EXPECT_EQ(feed_requests(), 3u);
  EXPECT_EQ(updater_.installed.size(), 3u);
  EXPECT_EQ(failures.text(),
            "updates: the update download failed\nupdates: the update download failed\n"
            "updates: the update download failed\n");
}

TEST_F(UpdaterTest, OnlyOneCheckRunsAtATime) {
  http_.answer(200, feed(running));
  int nested = 0;
  updater_.during_prepare = [&] {
    if (nested++ > 0) return;
    EXPECT_TRUE(updater::check_running());
    updater::check(shell());  // the schedule's check while the user's runs
  };
  updater::check(shell());
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(updater_.prepared, 1);
  EXPECT_EQ(feed_requests(), 1u);
  EXPECT_EQ(phase(), UpdatePhase::UpToDate);
  EXPECT_FALSE(updater::check_running());
  // Ended, the next check runs again.
  updater::check(shell());
  EXPECT_EQ(feed_requests(), 2u);
}

TEST_F(UpdaterTest, TheUsersCheckWaitsForARunningDownloadAndThenOffersTheRestart) {
  install_menus();
  http_.answer(200, feed("0.4.0"));
  updater_.during_download = [&] {
    user_check();
    runtime_.advance(10s);
    EXPECT_THAT(platform_.dialogs, IsEmpty()) << "the dialog waits for the download";
    EXPECT_EQ(app_update_item(), std::make_pair(std::string("Downloading Tallowby 0.4.0… 40%"), false));
    EXPECT_THAT(platform_.tray_labels(), Contains("Downloading Tallowby 0.4.0… 40%"));
  };
  updater::check(shell());
  EXPECT_EQ(phase(), UpdatePhase::Ready);
  EXPECT_THAT(platform_.dialogs, IsEmpty());
  runtime_.advance(updater::wait_step);

  const auto& dialog = only_dialog();
  EXPECT_EQ(dialog.title, "Tallowby 0.4.0 is ready");
  EXPECT_EQ(dialog.message, "Restart now to update, or it runs the next time you open Tallowby.");
  EXPECT_THAT(dialog.buttons, ElementsAre("Restart Now", "Later"));
  EXPECT_EQ(dialog.cancel_button, "Later");
  EXPECT_EQ(dialog.parent, std::nullopt);
  EXPECT_EQ(feed_requests(), 1u);
  EXPECT_EQ(updater_.installed.size(), 1u);
}

TEST_F(UpdaterTest, ProgressAndTheReadyStateShowInBothMenusAndANotificationTellsOfIt) {
  install_menus();
  EXPECT_EQ(app_update_item(), std::make_pair(std::string("Check for Updates…"), true));
  http_.answer(200, feed("0.4.0"));
  updater_.pieces = {100, 320, 580};
  std::vector<std::string> rows;
  updater_.during_download = [&] {
    runtime_.run_until_idle();
    rows.push_back(app_update_item().first);
  };
  updater::check(shell());
  runtime_.run_until_idle();
  EXPECT_THAT(rows, ElementsAre("Downloading Tallowby 0.4.0… 10%"));
  EXPECT_EQ(app_update_item(), std::make_pair(std::string("Restart to Update to Tallowby 0.4.0"), true));
  EXPECT_THAT(platform_.tray_labels(), Contains("Restart to Update to Tallowby 0.4.0"));
  EXPECT_THAT(notifier_.shown, ElementsAre(std::make_pair(
                                   std::string("Tallowby 0.4.0 is ready"),
                                   std::string("Restart Tallowby to update now, from the Tallowby menu or the menu "
                                               "bar. Otherwise it runs the next time you open it."))));
  ASSERT_EQ(updater_.installed.size(), 1u);
  EXPECT_EQ(updater_.installed[0].url, "https://releases.tallowby.com/t.tar.gz");
  EXPECT_EQ(updater_.installed[0].signature, "c2lnbmF0dXJl");
  EXPECT_EQ(http_.requests.back().url, feed_url);
  EXPECT_EQ(http_.requests.back().timeout, updater::feed_timeout);
}

TEST_F(UpdaterTest, ReadyEndsEveryLaterCheckAndTheUserIsOfferedTheRestartAtOnce) {
  http_.answer(200, feed("0.4.0"));
  updater::schedule(shell());
  runtime_.advance(20s);
  ASSERT_EQ(phase(), UpdatePhase::Ready);
  runtime_.advance(12h);
  user_check();
  EXPECT_EQ(feed_requests(), 1u);
  EXPECT_EQ(updater_.prepared, 1);
  EXPECT_EQ(only_dialog().title, "Tallowby 0.4.0 is ready");

  platform_.answer_dialog(0, "Restart Now");
  runtime_.run_until_idle();
  EXPECT_EQ(platform_.restarts, 1);
}

TEST_F(UpdaterTest, LaterLeavesTheApplicationRunning) {
  http_.answer(200, feed("0.4.0"));
  user_check();
  platform_.answer_dialog(0, "Later");
  runtime_.run_until_idle();
  EXPECT_EQ(platform_.restarts, 0);
  EXPECT_FALSE(shell().lifecycle()->quitting);
}

TEST_F(UpdaterTest, NoNewerVersionIsUpToDate) {
  for (const auto& version : std::vector<std::string>{running, running + "-rc.1", "0.3.4", running + "+build.2"}) {
    restart_shell();
    platform_.dialogs.clear();
    http_.answers.clear();
    http_.answer(200, feed(version));
    user_check();
    EXPECT_EQ(phase(), UpdatePhase::UpToDate) << version;
    const auto& dialog = only_dialog();
    EXPECT_EQ(dialog.title, "Tallowby is up to date") << version;
    EXPECT_EQ(dialog.message, "Tallowby " + running + " is the newest version.") << version;
    EXPECT_THAT(dialog.buttons, ElementsAre("OK"));
  }
  EXPECT_THAT(updater_.installed, IsEmpty());
}

TEST_F(UpdaterTest, AVersionInstalledBeyondTheFeedIsTheOneThatWaitsForTheRestart) {
  // 99.0.0 was installed by hand while this build runs; the feed lags behind it.
  updater_.current = "99.0.0";
  http_.answer(200, feed("98.0.0"));
  user_check();
  EXPECT_THAT(updater_.installed, IsEmpty()) << "current moved down";
  EXPECT_EQ(phase(), UpdatePhase::Ready);
  const auto& dialog = only_dialog();
  EXPECT_EQ(dialog.title, "Tallowby 99.0.0 is ready");
  EXPECT_THAT(dialog.buttons, ElementsAre("Restart Now", "Later"));
  ASSERT_EQ(notifier_.shown.size(), 1u);
  EXPECT_EQ(notifier_.shown[0].first, "Tallowby 99.0.0 is ready");

  // A feed above both is installed.
  restart_shell();
  http_.answers.clear();
  http_.answer(200, feed("99.1.0"));
  updater::check(shell());
  runtime_.run_until_idle();
  ASSERT_EQ(updater_.installed.size(), 1u);
  EXPECT_EQ(shell().updates()->version, "99.1.0");
}

TEST_F(UpdaterTest, EveryFailureEndsTheCheckAndTheUsersCheckShowsIt) {
  struct Case {
    const char* what;
    std::optional<std::string> feed_override;
    std::function<void(FakeHttp&, FakeUpdater&)> arrange;
    std::string error;
    bool download_started;
  };
  const Case cases[] = {
      {"a copy that cannot update itself", std::nullopt,
       [](FakeHttp&, FakeUpdater& u) {
         u.prepare_error = "Tallowby was installed by the system's package manager: update it there";
       },
       "Tallowby was installed by the system's package manager: update it there", false},
      {"feed unreachable", std::nullopt, [](FakeHttp& h, FakeUpdater&) { h.fail("Couldn't connect to server"); },
       "the update feed could not be read: Couldn't connect to server", false},
      {"feed missing", std::nullopt, [](FakeHttp& h, FakeUpdater&) { h.answer(404, "Not found"); },
       "the update feed answered with HTTP status 404", false},
      {"feed unreadable", std::nullopt, [](FakeHttp& h, FakeUpdater&) { h.answer(200, R"({"version": "0.4.0"})"); },
       "Unexpected update feed: field `platforms` is missing", false},
      {"feed over plain HTTP", "http://releases.tallowby.com/latest.json",
       [](FakeHttp& h, FakeUpdater&) { h.answer(200, feed("0.4.0")); },
       "the update feed must be an HTTPS address: http://releases.tallowby.com/latest.json", false},
      {"download over plain HTTP", std::nullopt,
       [](FakeHttp& h, FakeUpdater&) { h.answer(200, feed("0.4.0", "http://releases.tallowby.com/t.tar.gz")); },
       "the update download must be an HTTPS address: http://releases.tallowby.com/t.tar.gz", true},
      {"signature refused", std::nullopt,
       [](FakeHttp& h, FakeUpdater& u) {
         h.answer(200, feed("0.4.0"));
         u.install_error = "the update's signature does not match the downloaded file";
       },
       "the update's signature does not match the downloaded file", true},
  };
  for (const auto& c : cases) {
    config::Environment env;
    env["TALLOWBY_DESKTOP_UPDATE_FEED"] = c.feed_override.value_or(feed_url);
    configure(env);
    restart_shell();
    http_.answers.clear();
    http_.requests.clear();
    platform_.dialogs.clear();
    updater_ = FakeUpdater{};
    c.arrange(http_, updater_);
    install_menus();

    CapturedStderr stderr_text;
    user_check();
    EXPECT_EQ(phase(), UpdatePhase::Failed) << c.what;
    EXPECT_EQ(shell().updates()->error, c.error) << c.what;
    const auto& dialog = only_dialog();
    EXPECT_EQ(dialog.title, "Could not check for updates") << c.what;
    EXPECT_EQ(dialog.message, c.error + "\n\nTallowby " + running + " keeps working; the shell tries again later.")
        << c.what;
    EXPECT_THAT(dialog.buttons, ElementsAre("OK"));
    EXPECT_EQ(app_update_item(), std::make_pair(std::string("Check for Updates…"), true)) << c.what;
    EXPECT_THAT(platform_.tray_labels(), Contains("Check for Updates…")) << c.what;
    EXPECT_THAT(stderr_text.text(), HasSubstr("updates: " + c.error + "\n")) << c.what;
    EXPECT_EQ(updater_.installed.empty(), !c.download_started || c.error.find("HTTPS") != std::string::npos) << c.what;
    EXPECT_THAT(notifier_.shown, IsEmpty()) << c.what;
  }
}

TEST_F(UpdaterTest, TheBuiltInFeedServesWithoutAnOverride) {
  configure({});
  http_.answer(200, feed(running));
  updater::check(shell());
  ASSERT_EQ(http_.requests.size(), 1u);
  EXPECT_EQ(http_.requests[0].url, std::string(build::update_feed));
  EXPECT_THAT(http_.requests[0].headers,
              Contains(std::make_pair(std::string("Accept"), std::string("application/json"))));
}

TEST_F(UpdaterTest, AFailedNotificationIsReportedAndTheUpdateStaysReady) {
  http_.answer(200, feed("0.4.0"));
  notifier_.error = "ServiceUnknown";
  CapturedStderr stderr_text;
  updater::check(shell());
  EXPECT_EQ(phase(), UpdatePhase::Ready);
  EXPECT_EQ(stderr_text.text(), "shell: could not post the update notification: ServiceUnknown\n");
}

}  // namespace
}  // namespace tallowby::desktop::testing

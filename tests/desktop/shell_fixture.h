// A Shell over the fake platform and the manual runtime, with a private data directory per test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/audio/consent.h"
#include "core/config/config.h"
#include "desktop/app/connect_features.h"
#include "desktop/app/setup.h"
#include "desktop/app/shell_events.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/create.h"
#include "fake_computer_audio.h"
#include "fake_platform.h"
#include "fake_call_windows.h"
#include "fake_processes.h"
#include "fake_services.h"
#include "manual_runtime.h"

namespace tallowby::desktop::testing {

inline constexpr const char* engine_user_agent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

// What the standard error stream receives while it lives.
class CapturedStderr {
 public:
  CapturedStderr() : previous_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedStderr() { std::cerr.rdbuf(previous_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* previous_;
};

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowby-desktop-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    temp_root_ = pattern;
    data_dir_ = temp_root_ / "data";
  }
  ~ShellTest() override {
    events_.reset();
    shell_.reset();
    std::error_code ec;
    std::filesystem::remove_all(temp_root_, ec);
  }
  void TearDown() override {
    EXPECT_THAT(platform_.off_main_calls, ::testing::IsEmpty()) << "platform calls made off the main thread";
  }

  // Configures the shell made by the next call of shell(); defaults: no variables, no arguments.
  void configure(config::Environment env, std::vector<std::string> args = {}, bool passkeys = false) {
    env_ = std::move(env);
    args_ = std::move(args);
    passkeys_ = passkeys;
  }
  Shell& shell() {
    if (!shell_) {
      auto config = config::ShellConfig::from_env(env_, args_, {engine_user_agent, passkeys_});
      shell_ = std::make_unique<Shell>(std::move(config), platform_, runtime_,
                                       platform::Services{http_, notifier_, login_item_, updater_, processes_, call_windows_}, data_dir_,
                                       zone_, computer_audio_);
      app::connect_features(*shell_);
    }
    return *shell_;
  }
  // What the platform reports reaches the shell through these, as in the application.
  app::ShellEvents& events() {
    if (!events_) events_ = std::make_unique<app::ShellEvents>(shell());
    return *events_;
  }
  // A fresh shell on the same platform and data directory, as after a restart.
  Shell& restart_shell() {
    runtime_.forget_tasks();
    events_.reset();
    shell_.reset();
    return shell();
  }

  // Opens a tab at `location` the way the menu does, and lets it show.
  std::string open_tab(const std::string& location = "https://tallowby.com/dashboard") {
    auto created = tabs::create_tab(shell(), location, std::nullopt);
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error());
    runtime_.run_until_idle();
    return created.ok() ? created.value() : std::string();
  }
  std::vector<std::string> labels() {
    std::vector<std::string> found;
    for (const auto& record : shell().tabs()->records) found.push_back(record.label);
    return found;
  }
  std::optional<std::string> active() { return shell().tabs()->active; }
  // A copy of the record, or nothing.
  std::optional<state::TabRecord> record(const std::string& label) {
    auto tabs = shell().tabs();
    const auto* found = tabs->get(label);
    if (found == nullptr) return std::nullopt;
    return *found;
  }
  std::filesystem::path last_url_file() const { return data_dir_ / "last-url.json"; }
  std::filesystem::path computer_audio_file() const { return data_dir_ / "computer-audio.json"; }
  // The user allowed these origins to capture the computer's audio before the shell started.
  void allow_computer_audio(const std::vector<std::string>& origins) {
    std::filesystem::create_directories(data_dir_);
    std::ofstream(computer_audio_file()) << audio::allowed_origins_text(origins);
  }

  ManualRuntime runtime_;
  FakePlatform platform_{runtime_};
  FakeHttp http_;
  FakeNotifier notifier_;
  FakeLoginItem login_item_;
  FakeUpdater updater_;
  FakeProcesses processes_;
  FakeCallWindows call_windows_;
  FakeTimeZone zone_;
  FakeComputerAudio computer_audio_;
  std::filesystem::path temp_root_;
  std::filesystem::path data_dir_;

 private:
  config::Environment env_;
  std::vector<std::string> args_;
  bool passkeys_ = false;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<app::ShellEvents> events_;
};

}  // namespace tallowby::desktop::testing

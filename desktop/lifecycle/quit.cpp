#include "desktop/lifecycle/quit.h"

#include <optional>
#include <string>

#include "desktop/audio/capture.h"
#include "desktop/lifecycle/keep_running.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/close.h"
#include "desktop/tabs/last_location.h"

namespace tallowby::desktop::lifecycle {

QuitMode menu_quit_mode(Shell& shell) {
  // Running on without a window needs the menu-bar item to come back through.
  const bool tray_shown = shell.lifecycle()->tray_host.value_or(true);
  return tray_shown && keep_running::is_on(shell.data_dir()) ? QuitMode::KeepRunning : QuitMode::Completely;
}

void begin_closing_every_tab(Shell& shell, QuitMode mode) {
  if (!shell.lifecycle()->begin_quit(mode)) return;
  std::optional<std::string> url;
  bool windows = false;
  {
    auto tabs = shell.tabs();
    if (const auto* front = tabs->front()) url = front->url;
    windows = !tabs->records.empty();
  }
  shell.lifecycle()->had_windows = windows;
  if (url) {
    shell.tabs()->saved_location = *url;
    tabs::remember_url(shell, *url);
  }
  close_next_for_quit(shell);
}

void close_next_for_quit(Shell& shell) {
  if (!shell.lifecycle()->quitting) return;
  std::optional<std::string> oldest;
  {
    auto tabs = shell.tabs();
    if (!tabs->records.empty()) oldest = tabs->records.front().label;
  }
  if (oldest) {
    tabs::close_tab(shell, *oldest, [&shell] { close_next_for_quit(shell); });
    return;
  }
  // The call window goes after the tabs, asked as they were.
  if (shell.calls()->window && shell.hooks().close_call_window) {
    shell.hooks().close_call_window([&shell] { close_next_for_quit(shell); });
    return;
  }

  bool had_windows = false;
  state::QuitEnding ending;
  {
    auto lifecycle = shell.lifecycle();
    had_windows = lifecycle->had_windows;
    ending = lifecycle->end_quit();
  }
  // A pop-up may still share the computer's audio; a quit ends that too.
  if (ending != state::QuitEnding::Cancelled) system_audio::stop(shell);
  auto& platform = shell.platform();
  switch (ending) {
    case state::QuitEnding::Cancelled:
      break;
    case state::QuitEnding::ReplyYes:
      shell.runtime().post_to_main([&platform] { platform.reply_to_termination(true); });
      break;
    case state::QuitEnding::Restart:
      platform.restart(had_windows);
      break;
    case state::QuitEnding::StayRunning:
      platform.set_regular_application(false);
      break;
    case state::QuitEnding::Exit:
      platform.quit(0);
      break;
  }
}

void tray_host_changed(Shell& shell, bool present) { shell.lifecycle()->tray_host = present; }

void last_window_closed(Shell& shell) {
  if (shell.lifecycle()->tray_host.value_or(true)) {
    shell.platform().set_regular_application(false);
    return;
  }
  begin_closing_every_tab(shell, QuitMode::Completely);
}

void cancel_quit(Shell& shell) {
  if (shell.lifecycle()->cancel_quit()) {
    auto& platform = shell.platform();
    shell.runtime().post_to_main([&platform] { platform.reply_to_termination(false); });
  }
}

platform::TerminateAnswer terminate_requested(Shell& shell) {
  const bool tabs_open = !shell.tabs()->records.empty() || shell.calls()->window.has_value();
  switch (shell.lifecycle()->terminate(tabs_open)) {
    case state::TerminateDecision::Now:
      return platform::TerminateAnswer::Now;
    case state::TerminateDecision::Cancel:
      return platform::TerminateAnswer::Cancel;
    case state::TerminateDecision::Later:
      return platform::TerminateAnswer::Later;
    case state::TerminateDecision::StartQuit:
      shell.runtime().post_to_main([&shell] { begin_closing_every_tab(shell, QuitMode::Completely); });
      return platform::TerminateAnswer::Later;
  }
  return platform::TerminateAnswer::Now;
}

}  // namespace tallowby::desktop::lifecycle

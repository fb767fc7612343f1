/*
 * Runs update checks, from the schedule or from the menu, and turns their steps into events
 * applied to the shared update state. A process-wide flag admits one check at a time and stays set
 * through download and installation. Failures travel up as optional strings to one place that
 * reports and records them. A check started by the user then polls the flag and describes the
 * state that was left behind, whichever check produced it.
 */
#include "desktop/updater/updater.h"

#include <atomic>
#include <compare>
#include <optional>
#include <string>

#include "core/build_config.h"
#include "core/updates/manifest.h"
#include "core/updates/release_checks.h"
#include "core/updates/update_url.h"
#include "core/updates/version.h"
#include "desktop/lifecycle/quit.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::updater {
namespace {

using updates::UpdatePhase;

// The dialog's answer is compared with this text, so the button and the comparison must share the
// constant.
constexpr const char* restart_button = "Restart Now";
constexpr const char* later_button = "Later";

// At most one check at a time, in the whole process.
std::atomic<bool> CHECK_RUNNING{false};

class CheckRunning {
 public:
  CheckRunning(const CheckRunning&) = delete;
  CheckRunning& operator=(const CheckRunning&) = delete;
  // Owned only by the one that set the flag.
  static std::optional<CheckRunning> claim() {
    // The exchange sets the flag and returns its old value in one step, so of two callers at once
    // just one sees false and owns the check.
    if (CHECK_RUNNING.exchange(true)) return std::nullopt;
    // Built in place because the class can be neither copied nor moved.
    return std::optional<CheckRunning>(std::in_place);
  }
  CheckRunning() = default;
  // Clears the flag on every way out of the check, exceptions included.
  ~CheckRunning() { CHECK_RUNNING = false; }
};

std::string feed_url(const Shell& shell) {
  // A feed set in the configuration takes precedence over the one built in.
  if (const auto& feed = shell.config().update_feed) return feed->href();
  return std::string(build::update_feed);
}

void notify_ready(Shell& shell, const std::string& version) {
  const auto notification = updates::ready_notification(version);
  if (auto error = shell.services().notifier.show(notification.title, notification.body)) {
    shell.report("shell: could not post the update notification: " + *error);
  }
}

// The check after CheckStarted; the error is the failure to record.
std::optional<std::string> check_feed_and_install(Shell& shell) {
  auto& updater = shell.services().updater;
  if (auto error = updater.prepare()) return error;
  const auto feed = feed_url(shell);
  // Checked before the request, so a refused feed address is never contacted.
  if (auto error = updates::check_update_url(feed, "the update feed")) return error;
  auto answer = shell.services().http.get(feed, {{"Accept", "application/json"}}, feed_timeout);
  if (!answer) return "the update feed could not be read: " + answer.error();
  if (answer->status != 200) return "the update feed answered with HTTP status " + std::to_string(answer->status);
  auto release = updates::read_manifest(answer->body, updater.platform_key());
  if (!release) return release.error();
  // Weighs three versions: the one running, the one installed, which may already differ from it,
  // and the one the feed offers.
  const auto plan = updates::plan_install(build::version, updater.current_version(), release->version);
  switch (plan.step) {
    case updates::InstallPlan::Step::UpToDate:
      record(shell, updates::NoUpdate{});
      return std::nullopt;
    case updates::InstallPlan::Step::Waiting:
      // Installed by hand, or by another session: it runs at the next start.
      record(shell, updates::Installed{plan.version});
      notify_ready(shell, plan.version);
      return std::nullopt;
    case updates::InstallPlan::Step::Install:
      break;
  }
  record(shell, updates::DownloadStarted{release->version});
  if (auto error = updates::check_update_url(release->url, "the update download")) return error;
  std::uint64_t received = 0;
  auto error = updater.install(*release, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
    // The callback gets the length of each piece, while the state wants the sum: pieces of 1000
    // and 500 bytes out of 4000 are recorded as 1000 and then 1500 of 4000.
    received += length;
    record(shell, updates::Progress{received, total});
  });
  if (error) return error;
  // Another install may have put a higher version behind `current` meanwhile; that one is ready.
  const auto ready = updater.current_version().value_or(release->version);
  record(shell, updates::Installed{ready});
  notify_ready(shell, ready);
  return std::nullopt;
}

void show_outcome(Shell& shell, const updates::UpdateOutcome& outcome) {
  platform::DialogSpec dialog;
  dialog.title = outcome.title;
  dialog.message = outcome.body;
  if (outcome.offer_restart) {
    dialog.buttons = {restart_button, later_button};
    dialog.cancel_button = later_button;
  } else {
    dialog.buttons = {"OK"};
    dialog.cancel_button = "OK";
  }
  shell.platform().show_dialog(dialog, [&shell](const std::string& answer) {
    if (answer == restart_button) lifecycle::begin_closing_every_tab(shell, lifecycle::QuitMode::Restart);
  });
}

// Waits for the check under way, if any, then answers the user.
void answer_when_done(Shell& shell) {
  if (CHECK_RUNNING) {
    // Looks again later instead of blocking, which leaves the worker free while a long download
    // runs.
    shell.runtime().after(wait_step, [&shell] { answer_when_done(shell); });
    return;
  }
  updates::UpdateOutcome outcome;
  {
    auto state = shell.updates();
    // Described under the lock into a copy, which the main thread can show after the state has
    // moved on.
    outcome = updates::describe_update_outcome(*state, build::version);
  }
  shell.runtime().post_to_main([&shell, outcome] { show_outcome(shell, outcome); });
}

void check_and_schedule_next(Shell& shell) {
  check(shell);
  // Scheduled after the check returns, so checks never pile up: one that takes ten minutes puts
  // the next start 4 hours and 10 minutes after its own.
  shell.runtime().after(check_period, [&shell] { check_and_schedule_next(shell); });
}

}  // namespace

void schedule(Shell& shell) {
  shell.runtime().after(first_check_delay, [&shell] { check_and_schedule_next(shell); });
}

void check(Shell& shell) {
  {
    auto state = shell.updates();
    // A download under way or an update waiting for a restart needs no further check; a failed one
    // does not stop the next.
    if (state->phase == UpdatePhase::Downloading || state->phase == UpdatePhase::Ready) return;
  }
  // Must stay a named variable: the flag is held until this function ends, after any failure is
  // recorded. Whoever waits for the flag to clear therefore finds the final state.
  const auto running = CheckRunning::claim();
  if (!running) return;
  record(shell, updates::CheckStarted{});
  if (auto error = check_feed_and_install(shell)) {
    shell.report("updates: " + *error);
    record(shell, updates::CheckFailed{*error});
  }
}

void check_now(Shell& shell) {
  shell.runtime().spawn([&shell] {
    check(shell);
    answer_when_done(shell);
  });
}

void record(Shell& shell, const updates::UpdateEvent& event) {
  {
    auto state = shell.updates();
    auto next = state->apply(event);
    // An event that changes nothing causes no redraw.
    if (next == *state) return;
    *state = std::move(next);
  }
  // Events are recorded on worker threads, so the hook is posted to the main thread, after the
  // state's lock is let go.
  shell.runtime().post_to_main([&shell] { state::notify(shell.hooks().updates_changed); });
}

bool check_running() { return CHECK_RUNNING; }

}  // namespace tallowby::desktop::updater

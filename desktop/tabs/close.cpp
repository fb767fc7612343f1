#include "desktop/tabs/close.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/text/utf8.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/last_location.h"

namespace tallowby::desktop::tabs {
namespace {

constexpr std::string_view leave_title = "Leave this page?";
constexpr std::string_view leave_message =
    "This page is still doing something — a live stage connection, or changes that are not saved yet. Leaving "
    "disconnects or discards it; a live show keeps running for everyone else.";
constexpr std::string_view stay_button = "Stay";

// The page's answer and the time-out race for one check; whichever sets `answered` first takes
// `settle`, the other does nothing.
struct LeaveCheck {
  std::atomic<bool> answered{false};
  std::function<void(bool stay)> settle;

  void answer(Shell& shell, bool stay) {
    if (answered.exchange(true, std::memory_order_acq_rel)) return;
    shell.runtime().post_to_main([settle = std::move(settle), stay] { settle(stay); });
  }
};

}  // namespace

void check_leave(Shell& shell, const std::string& label, std::function<void(bool stay)> settle) {
  auto check = std::make_shared<LeaveCheck>();
  check->settle = std::move(settle);
  const auto page = shell.page(label);
  const bool started =
      page && page->evaluate(std::string(leave_check_script), [&shell, check](std::optional<std::string> result) {
        check->answer(shell, result && text::trim_white_space(*result) == "true");
      });
  if (!started) {
    check->answer(shell, false);
    return;
  }
  // A page that never answers (hung, not loaded, failing script) is taken as agreeing.
  shell.runtime().after(leave_check_timeout, [&shell, check] { check->answer(shell, false); });
}

platform::DialogSpec leave_dialog() {
  platform::DialogSpec dialog;
  dialog.title = leave_title;
  dialog.message = leave_message;
  dialog.buttons = {std::string(leave_button), std::string(stay_button)};
  dialog.cancel_button = std::string(stay_button);
  return dialog;
}

void close_tab(Shell& shell, const std::string& label, state::CloseDone on_done) {
  bool known = false;
  {
    auto tabs = shell.tabs();
    if (auto* record = tabs->get(label)) {
      known = true;
      if (record->closing) {
        if (on_done) record->close_waiters.push_back(std::move(on_done));
        return;
      }
      record->closing = true;
    }
  }
  if (!known) {
    if (on_done) on_done();
    return;
  }

  if (!shell.platform().has_view(label)) {
    finish_close(shell, label, std::move(on_done));
    return;
  }

  check_leave(shell, label, [&shell, label, on_done = std::move(on_done)](bool stay) mutable {
    if (stay) {
      ask_to_leave(shell, label, std::move(on_done));
    } else {
      finish_close(shell, label, std::move(on_done));
    }
  });
}

void ask_to_leave(Shell& shell, const std::string& label, state::CloseDone on_done) {
  auto& platform = shell.platform();
  if (!platform.has_window(label)) {
    finish_close(shell, label, std::move(on_done));
    return;
  }
  platform.present_window(label);
  auto dialog = leave_dialog();
  dialog.parent = label;
  platform.show_dialog(dialog, [&shell, label, on_done = std::move(on_done)](std::string answer) mutable {
    const bool leave = answer == leave_button;
    shell.runtime().post_to_main([&shell, label, on_done = std::move(on_done), leave]() mutable {
      answer_leave(shell, label, std::move(on_done), leave);
    });
  });
}

void answer_leave(Shell& shell, const std::string& label, state::CloseDone on_done, bool leave) {
  // A dialog that goes with its window (the tab was finished meanwhile) answers as dismissed; a
  // tab that is already gone has left, and a quit waiting on it goes on.
  const bool known = shell.tabs()->get(label) != nullptr;
  if (leave || !known || !shell.platform().has_window(label)) {
    finish_close(shell, label, std::move(on_done));
    return;
  }
  {
    auto tabs = shell.tabs();
    if (auto* record = tabs->get(label)) {
      record->closing = false;
      record->close_waiters.clear();
    }
  }
  // A quit in progress stops here and the remaining tabs stay open.
  state::notify(shell.hooks().stayed_on_page);
}

void finish_close(Shell& shell, const std::string& label, state::CloseDone on_done) {
  const bool quitting = shell.lifecycle()->quitting;
  std::optional<std::string> url;
  bool was_front = false;
  std::vector<state::CloseDone> waiters;
  std::size_t remaining = 0;
  {
    auto tabs = shell.tabs();
    const auto* front = tabs->front();
    was_front = front != nullptr && front->label == label;
    if (auto* record = tabs->get(label)) {
      url = record->url;
      waiters = std::move(record->close_waiters);
    }
    tabs->remove(label);
    remaining = tabs->records.size();
  }
  if (url && was_front && !quitting) remember_url(shell, *url);

  auto& platform = shell.platform();
  if (platform.has_window(label)) platform.destroy_window(label);
  if (remaining == 0 && !quitting) state::notify(shell.hooks().last_tab_closed);

  if (on_done) on_done();
  for (auto& waiter : waiters) {
    if (waiter) waiter();
  }
}

}  // namespace tallowby::desktop::tabs

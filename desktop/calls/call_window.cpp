#include "desktop/calls/call_window.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/audio/page_protocol.h"
#include "core/calls/call_browser.h"
#include "core/calls/call_navigation.h"
#include "core/url/url.h"
#include "desktop/audio/capture.h"
#include "desktop/calls/offer.h"
#include "desktop/lifecycle/quit.h"
#include "desktop/navigation/open_outside.h"
#include "desktop/navigation/site.h"
#include "desktop/platform/files.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/close.h"
#include "desktop/tray/fetch.h"

namespace tallowby::desktop::calls {
namespace {

namespace core = ::tallowby::calls;

// Under the data directory: the browser's profile for call windows, and its own output.
constexpr std::string_view profile_dir_name = "call-window";
constexpr std::string_view log_name = "call-window.log";

void ended(Shell& shell, const std::string& label) {
  std::vector<state::CloseDone> waiters;
  {
    auto calls = shell.calls();
    if (calls->window != label) return;
    calls->window.reset();
    calls->closing = false;
    waiters = std::move(calls->close_waiters);
  }
  for (auto& waiter : waiters) {
    if (waiter) waiter();
  }
}

void start(Shell& shell, const std::string& label, const std::string& url, const core::CallBrowser& browser,
           const std::optional<std::string>& session) {
  // A close that came while the session was read.
  if (shell.calls()->window != label) return;
  const auto profile = shell.data_dir() / profile_dir_name;
  if (auto error = files::create_private_directory(profile)) {
    shell.report("calls: could not create the call window's profile " + profile.string() + ": " + *error);
    ended(shell, label);
    navigation::open_outside(shell, url);
    return;
  }
  platform::CallWindowSpec spec;
  spec.label = label;
  spec.browser = browser.path;
  spec.arguments = core::call_browser_arguments(
      {profile.string(), core::opening_page("Tallowby"), shell.services().processes.privileged()});
  spec.log = (shell.data_dir() / log_name).string();
  spec.url = url;
  const auto& origin = shell.config().origin;
  if (session) spec.cookies.push_back({"session", *session, origin.origin() + "/", origin.protocol() == "https:"});
  spec.page_script = std::string(navigation::system_audio_source());
  spec.channel = std::string(audio::message_handler_name);
  if (shell.config().policy.is_first_party(url)) {
    if (const auto page = url::parse(url)) spec.media_origin = page->origin();
  }
  if (auto error = shell.call_windows().open(spec)) {
    shell.report("calls: could not start " + browser.path + " for the call window: " + *error);
    ended(shell, label);
    navigation::open_outside(shell, url);
  }
}

// Closes the window without asking again; it is gone once its browser has ended.
void close_now(Shell& shell, const std::string& label) {
  auto& windows = shell.call_windows();
  windows.close(label);
  if (!windows.is_open(label)) ended(shell, label);
}

// The page's answer to its leave check, on the main thread: the user decides when it wants to stay.
void settle_leave(Shell& shell, const std::string& label, bool stay) {
  if (shell.calls()->window != label) return;
  auto& windows = shell.call_windows();
  if (!stay || !windows.is_open(label)) return close_now(shell, label);
  windows.raise(label);
  shell.platform().show_dialog(tabs::leave_dialog(), [&shell, label](std::string answer) {
    shell.runtime().post_to_main([&shell, label, leave = answer == tabs::leave_button] {
      if (leave) return close_now(shell, label);
      {
        auto calls = shell.calls();
        if (calls->window != label) return;
        calls->closing = false;
        calls->close_waiters.clear();
      }
      lifecycle::cancel_quit(shell);
    });
  });
}

}  // namespace

void open_call_window(Shell& shell, const std::string& url) {
  std::optional<std::string> open;
  {
    auto calls = shell.calls();
    open = calls->window;
  }
  if (open) {
    // One browser per profile: the open window takes the new call. One still starting keeps the
    // call it was opened for.
    if (shell.call_windows().is_open(*open)) {
      shell.call_windows().navigate(*open, url);
      shell.call_windows().raise(*open);
    }
    return;
  }
  const auto browser = installed_call_browser(shell);
  if (!browser) {
    navigation::open_outside(shell, url);
    return;
  }
  const auto label = state::call_label(shell.tabs()->next_serial());
  shell.calls()->window = label;
  tray::session_id(shell, [&shell, label, url, browser = *browser](std::optional<std::string> session) {
    shell.runtime().post_to_main([&shell, label, url, browser, session = std::move(session)] {
      start(shell, label, url, browser, session);
    });
  });
}

bool call_window_open(Shell& shell) { return shell.calls()->window.has_value(); }

void close_call_window(Shell& shell, state::CloseDone on_done) {
  std::optional<std::string> label;
  bool already = false;
  {
    auto calls = shell.calls();
    label = calls->window;
    if (label) {
      already = calls->closing;
      calls->closing = true;
      if (on_done) calls->close_waiters.push_back(std::move(on_done));
    }
  }
  if (!label) {
    if (on_done) on_done();
    return;
  }
  if (already) return;
  auto& windows = shell.call_windows();
  // Still reading the session: it never starts.
  if (!windows.is_open(*label)) {
    ended(shell, *label);
    return;
  }
  tabs::check_leave(
      shell,
      [&windows, label = *label](const std::string& script, std::function<void(std::optional<std::string>)> done) {
        return windows.evaluate(label, script, std::move(done));
      },
      [&shell, label = *label](bool stay) { settle_leave(shell, label, stay); });
}

void call_window_committed(Shell& shell, const std::string& label, const std::string&) {
  // A capture belongs to the document that started it.
  system_audio::page_gone(shell, label);
}

bool call_window_navigation(Shell& shell, const std::string&, const std::string& url) {
  switch (core::call_window_navigation(shell.config().policy, url)) {
    case core::CallNavigation::Stay:
      return true;
    case core::CallNavigation::OpenOutside:
      navigation::open_outside(shell, url);
      return false;
    case core::CallNavigation::Block:
      break;
  }
  return false;
}

void call_window_open_requested(Shell& shell, const std::string&, const std::string& url, bool user_gesture) {
  // As in tabs, only the user's click hands a link to another program.
  if (user_gesture && urls::may_open_outside(url)) navigation::open_outside(shell, url);
}

void call_window_closed(Shell& shell, const std::string& label, const std::string& reason) {
  system_audio::page_gone(shell, label);
  if (!reason.empty()) shell.report("calls: " + reason);
  ended(shell, label);
}

}  // namespace tallowby::desktop::calls

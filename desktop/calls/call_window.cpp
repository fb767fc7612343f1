#include "desktop/calls/call_window.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/audio/page_protocol.h"
#include "core/calls/call_browser.h"
#include "core/calls/call_navigation.h"
#include "core/calls/call_session.h"
#include "core/calls/call_texts.h"
#include "core/url/url.h"
#include "desktop/audio/capture.h"
#include "desktop/calls/offer.h"
#include "desktop/lifecycle/quit.h"
#include "desktop/navigation/new_window.h"
#include "desktop/outside/open_outside.h"
#include "desktop/platform/files.h"
#include "desktop/session/session.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/close.h"
#include "desktop/tabs/site.h"

namespace tallowby::desktop::calls {
namespace {

namespace core = ::tallowby::calls;

// Under the data directory: the browser's own output.
constexpr std::string_view log_name = "call-window.log";
// In the profile: what the browser keeps of the pages it showed (history, cookies, storage). The
// call window holds only what the shell gives it, so this goes before each start and at each end.
constexpr std::string_view browser_profile_name = "Default";

void ended(Shell& shell, const std::string& label) {
  std::vector<state::CloseDone> waiters;
  std::string profile;
  {
    auto calls = shell.calls();
    if (calls->window != label) return;
    profile = calls->profile;
    waiters = std::move(calls->close_waiters);
    *calls = state::Calls{std::move(calls->offered)};
  }
  if (!profile.empty()) files::remove_tree(std::filesystem::path(profile) / browser_profile_name);
  for (auto& waiter : waiters) {
    if (waiter) waiter();
  }
}

// Tells the user, over the window of the page the call came from while it is there.
void tell(Shell& shell, const std::string& view, const core::CallDialogTexts& texts) {
  platform::DialogSpec dialog;
  dialog.title = texts.primary;
  dialog.message = texts.secondary;
  dialog.buttons = texts.buttons;
  dialog.cancel_button = texts.cancel;
  dialog.kind = platform::DialogKind::Warning;
  if (!view.empty() && shell.platform().has_window(view)) dialog.parent = view;
  shell.platform().show_dialog(dialog, [](std::string) {});
}

// The call window could not show the call: the default browser gets it, the user hears why, and
// the page it came from offers its next call again.
void could_not_start(Shell& shell, const std::string& label) {
  std::string url, view, browser;
  {
    auto calls = shell.calls();
    if (calls->window != label) return;
    url = calls->url;
    view = calls->from_view;
    browser = calls->browser_name;
    calls->offered.erase(view);
  }
  ended(shell, label);
  outside::open_outside(shell, url);
  tell(shell, view, core::call_window_failed(browser));
}

platform::CallPage call_page(Shell& shell, const std::string& url, const std::optional<std::string>& session,
                             const std::set<std::string>& service_origins) {
  platform::CallPage page;
  page.url = url;
  const auto& origin = shell.config().origin;
  if (session) {
    for (auto& cookie : core::call_session_cookies(origin, *session)) {
      page.cookies.push_back({cookie.name, cookie.value, cookie.url, cookie.domain, cookie.secure});
    }
  }
  std::set<std::string> origins = service_origins;
  if (origin.host) origins.insert(origin.origin());
  page.clear_origins.assign(origins.begin(), origins.end());
  if (shell.config().policy.is_first_party(url)) {
    if (const auto parsed = url::parse(url)) page.media_origin = parsed->origin();
  }
  return page;
}

std::string home_directory(Shell& shell) {
  if (auto home = shell.services().processes.environment_variable("HOME"); home && home->starts_with('/')) {
    return *home;
  }
  return files::account_home().value_or("");
}

void start(Shell& shell, const std::string& label, const std::string& url, const core::CallBrowser& browser,
           const std::optional<std::string>& session) {
  // A close that came while the session was read.
  if (shell.calls()->window != label) return;
  const auto profile = std::filesystem::path(
      core::call_profile_dir(browser.path, home_directory(shell), shell.data_dir().string()));
  shell.calls()->profile = profile.string();
  if (auto error = files::create_private_directory(profile)) {
    shell.report("calls: could not create the call window's profile " + profile.string() + ": " + *error);
    could_not_start(shell, label);
    return;
  }
  // What a browser that ended abruptly kept of the last call.
  files::remove_tree(profile / browser_profile_name);
  platform::CallWindowSpec spec;
  spec.label = label;
  spec.browser = browser.path;
  spec.arguments = core::call_browser_arguments(
      {profile.string(), core::opening_page("Tallowby"), shell.services().processes.privileged()});
  spec.environment = core::call_browser_environment(profile.string());
  spec.log = (shell.data_dir() / log_name).string();
  spec.page = call_page(shell, url, session, {});
  spec.page_script = std::string(tabs::system_audio_source());
  spec.channel = std::string(audio::message_handler_name);
  if (auto error = shell.call_windows().open(spec)) {
    shell.report("calls: could not start " + browser.path + " for the call window: " + *error);
    could_not_start(shell, label);
  }
}

// The open window takes the next call, from a clean slate as a new window would.
void load(Shell& shell, const std::string& label, const std::string& url, const std::optional<std::string>& session) {
  std::set<std::string> origins;
  {
    auto calls = shell.calls();
    if (calls->window != label || calls->closing) return;
    origins = calls->service_origins;
    calls->url = url;
    calls->service_page.reset();
    calls->went_back = false;
  }
  auto& windows = shell.call_windows();
  if (!windows.is_open(label)) return;
  windows.load(label, call_page(shell, url, session, origins));
  windows.raise(label);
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

void open_call_window(Shell& shell, const std::string& url, const std::string& from_view) {
  std::optional<std::string> open;
  {
    auto calls = shell.calls();
    open = calls->window;
  }
  if (open) {
    // One browser per profile: the open window takes the new call. One still starting keeps the
    // call it was opened for.
    if (!shell.call_windows().is_open(*open)) return;
    shell.calls()->from_view = from_view;
    session::session_id(shell, [&shell, label = *open, url](std::optional<std::string> session) {
      shell.runtime().post_to_main([&shell, label, url, session = std::move(session)] {
        load(shell, label, url, session);
      });
    });
    return;
  }
  const auto browser = installed_call_browser(shell);
  if (!browser) {
    outside::open_outside(shell, url);
    return;
  }
  const auto label = state::call_label(shell.tabs()->next_serial());
  {
    auto calls = shell.calls();
    calls->window = label;
    calls->url = url;
    calls->from_view = from_view;
    calls->browser_name = browser->name;
  }
  session::session_id(shell, [&shell, label, url, browser = *browser](std::optional<std::string> session) {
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
  // Still reading the session: it never starts.
  if (!shell.call_windows().is_open(*label)) {
    ended(shell, *label);
    return;
  }
  tabs::check_leave(shell, *label, [&shell, label = *label](bool stay) { settle_leave(shell, label, stay); });
}

void call_window_committed(Shell& shell, const std::string& label, const std::string& url) {
  // A capture belongs to the document that started it.
  system_audio::page_gone(shell, label);
  std::optional<std::string> back;
  {
    auto calls = shell.calls();
    if (calls->window != label || calls->closing) return;
    switch (core::call_window_commit(shell.config().policy, url, calls->service_page.has_value(), calls->went_back)) {
      case core::CallCommit::Keep:
        calls->service_page = url;
        calls->went_back = false;
        if (const auto parsed = url::parse(url)) calls->service_origins.insert(parsed->origin());
        return;
      case core::CallCommit::GoBack:
        calls->went_back = true;
        back = calls->service_page;
        break;
      case core::CallCommit::Close:
        calls->closing = true;
        break;
    }
  }
  if (back) {
    shell.call_windows().navigate(label, *back);
    return;
  }
  shell.report("calls: the call window showed " + url + ", which is not the service's; closed");
  tell(shell, shell.calls()->from_view, core::call_window_left(url));
  close_now(shell, label);
}

bool call_window_navigation(Shell& shell, const std::string&, const std::string& url) {
  switch (core::call_window_navigation(shell.config().policy, url)) {
    case core::CallNavigation::Stay:
      return true;
    case core::CallNavigation::OpenOutside:
      outside::open_outside(shell, url);
      return false;
    case core::CallNavigation::Block:
      break;
  }
  return false;
}

void call_window_open_requested(Shell& shell, const std::string&, const std::string& url, bool user_gesture) {
  // As in tabs, only the user's click opens anything. The service's pages open in a tab, where the
  // user is signed in; a pop-up cannot be attached to a page of another engine.
  if (user_gesture) navigation::open_in_new_window(shell, url);
}

void call_window_closed(Shell& shell, const std::string& label, const std::string& reason) {
  system_audio::page_gone(shell, label);
  if (!reason.empty()) shell.report("calls: " + reason);
  bool failed = false;
  {
    auto calls = shell.calls();
    // A browser that ended on its own before the call's page showed could not run the call.
    failed = calls->window == label && !reason.empty() && !calls->closing && !calls->service_page;
  }
  if (failed) return could_not_start(shell, label);
  ended(shell, label);
}

}  // namespace tallowby::desktop::calls

#include "desktop/navigation/page_load.h"

#include <optional>

#include "desktop/outside/open_outside.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/close.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/header.h"
#include "desktop/tabs/last_location.h"
#include "desktop/tabs/offline.h"

namespace tallowby::desktop::navigation {
namespace {

constexpr std::string_view help_title = "Sign in with an emailed link";
constexpr std::string_view help_message =
    "Passkeys cannot complete inside the desktop app yet, so a sign-in that asks for a passkey will stall here.\n\n"
    "Enter your email on this page to get a sign-in link. In your mail app, copy the link WITHOUT opening it "
    "(right-click the button, Copy Link), then choose Paste Sign-in Link (Shift+Ctrl+V).\n\n"
    "The link is single-use: opening it in a browser first spends it, and the paste will land on an expired token.";
constexpr std::string_view got_it = "Got It";
constexpr std::string_view paste_link = "Paste Sign-in Link";
constexpr std::string_view open_in_browser = "Open Sign-in in Browser";

std::string leaving_loop_reason(const std::string& url) {
  const auto host = urls::web_host(url);
  return "Tallowby's page sent this window to " + (host ? *host : std::string("another page")) +
         ", which does not belong in it" + (host ? " and opened in your browser" : "") +
         ". Try again later, or open Tallowby in your browser.";
}

// Takes the page away from a location that does not belong in the shell's window.
void leave_page(Shell& shell, const std::string& label) {
  const auto page = tabs::snapshot(shell, label);
  if (page && page->can_go_back) {
    tabs::run_page_action(shell, label, tabs::PageAction::Back);
    return;
  }
  // A window that a page opened goes away rather than show the start page.
  bool close_instead = false;
  {
    auto tabs = shell.tabs();
    const auto* record = tabs->get(label);
    close_instead = tabs->is_popup(label) || (record != nullptr && record->opened_by_page);
  }
  if (close_instead) {
    step_back(shell, label);
  } else {
    shell.platform().load_url(label, shell.config().start_url.href());
  }
}

void answer_sign_in_help(Shell& shell, const std::string& label, const std::string& answer) {
  if (answer == open_in_browser) {
    std::optional<std::string> url;
    {
      auto tabs = shell.tabs();
      if (const auto* record = tabs->get(label)) url = record->url;
    }
    if (url) outside::open_outside(shell, *url);
  } else if (answer == paste_link) {
    tabs::open_link_from_clipboard(shell, label);
  }
}

}  // namespace

void page_load(Shell& shell, const std::string& view, const std::string& url) {
  {
    auto tabs = shell.tabs();
    if (auto* record = tabs->get(view)) {
      if (url != "about:blank") record->blank_retried = true;
      if (state::is_web_location(url)) record->url = url;
    }
  }
  if (shell.tabs()->is_tab(view)) tabs::front_location_changed(shell);

  const auto verdict = shell.config().policy.main_frame_committed(url);
  if (verdict != urls::CommitVerdict::Stay) {
    bool looping = false, hand_out = verdict == urls::CommitVerdict::OpenOutside;
    {
      auto tabs = shell.tabs();
      if (auto* record = tabs->get(view)) {
        // Leaving led straight to another page that does not belong (the start page itself
        // sends the window away): going on would only go round.
        looping = record->leaving;
        record->leaving = !looping;
        if (hand_out) hand_out = record->handed_out.insert(url).second;
      }
    }
    if (hand_out) outside::open_outside(shell, url);
    if (looping) {
      shell.report("shell: leaving " + url + " led to a page that leaves again; showing the offline page");
      tabs::show_offline_page(shell, view, shell.config().start_url.href(), leaving_loop_reason(url));
      return;
    }
    leave_page(shell, view);
    return;
  }
  {
    auto tabs = shell.tabs();
    if (auto* record = tabs->get(view); record && url != "about:blank" && !urls::is_offline_page(url)) {
      record->leaving = false;
    }
  }

  if (urls::is_login_url(url) && !shell.config().passkeys) {
    bool offer = false;
    {
      auto lifecycle = shell.lifecycle();
      offer = !lifecycle->sign_in_help_offered;
      lifecycle->sign_in_help_offered = true;
    }
    if (offer) offer_sign_in_help(shell, view);
  }

  state::notify(shell.hooks().page_loaded);
}

void step_back(Shell& shell, const std::string& label) {
  shell.runtime().spawn([&shell, label] {
    shell.runtime().post_to_main([&shell, label] {
      if (shell.tabs()->is_tab(label)) {
        tabs::finish_close(shell, label, nullptr);
      } else if (shell.platform().has_window(label)) {
        shell.platform().destroy_window(label);
      }
    });
  });
}

void offer_sign_in_help(Shell& shell, const std::string& label) {
  platform::DialogSpec dialog;
  dialog.title = help_title;
  dialog.message = help_message;
  dialog.buttons = {std::string(got_it), std::string(paste_link), std::string(open_in_browser)};
  dialog.cancel_button = std::string(got_it);
  if (shell.platform().has_window(label)) dialog.parent = label;
  shell.platform().show_dialog(dialog, [&shell, label](std::string answer) {
    shell.runtime().post_to_main(
        [&shell, label, answer = std::move(answer)] { answer_sign_in_help(shell, label, answer); });
  });
}

}  // namespace tallowby::desktop::navigation

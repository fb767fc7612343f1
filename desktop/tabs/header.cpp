#include "desktop/tabs/header.h"

#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "core/plan/plan.h"
#include "core/url/url.h"
#include "desktop/audio/capture.h"
#include "desktop/outside/open_outside.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/offline.h"

namespace tallowby::desktop::tabs {
namespace {

// A page still blank this long after its tab was made never arrived.
constexpr std::chrono::seconds stale_blank_after{4};

constexpr std::array<std::pair<std::string_view, PageAction>, 6> action_names = {{
    {"back", PageAction::Back},
    {"forward", PageAction::Forward},
    {"home", PageAction::Home},
    {"copyLink", PageAction::CopyLink},
    {"reload", PageAction::Reload},
    {"openInBrowser", PageAction::OpenInBrowser},
}};

void ignore_result(std::optional<std::string>) {}

// The tab whose header shows the running capture: the owner's own, or for a pop-up, which has no
// header, that of the tab it was opened from.
std::optional<std::string> sharing_tab(Shell& shell) {
  auto view = system_audio::sharing_view(shell);
  auto tabs = shell.tabs();
  // Pop-ups may open pop-ups; a chain longer than the windows there are is no chain.
  for (std::size_t hops = 0; view && hops <= tabs->popups.size(); ++hops) {
    if (tabs->get(*view) != nullptr) return view;
    const auto popup = tabs->popups.find(*view);
    if (popup == tabs->popups.end()) return std::nullopt;
    view = popup->second.opener;
  }
  return std::nullopt;
}

std::string audio_sharing_script(bool sharing) {
  return std::string("window.applyAudioSharing && window.applyAudioSharing(") + (sharing ? "true" : "false") + ")";
}

void copy_link(Shell& shell, const std::string& label, const std::string& url) {
  if (!state::is_web_location(url)) return;
  if (auto error = shell.platform().write_clipboard_text(url)) {
    shell.report("shell: could not copy the link: " + *error);
    return;
  }
  std::string header;
  {
    auto tabs = shell.tabs();
    if (const auto* record = tabs->get(label)) header = record->header_label;
  }
  if (header.empty() || !shell.platform().has_view(header)) return;
  shell.platform().evaluate_script(header, "window.confirmCopied && window.confirmCopied()", ignore_result);
}

}  // namespace

std::optional<PageAction> page_action(std::string_view name) {
  for (const auto& [text, action] : action_names) {
    if (text == name) return action;
  }
  return std::nullopt;
}

void header_action(Shell& shell, const std::string& header_view, std::string_view action) {
  const auto tab = shell.tabs()->tab_of_header(header_view);
  if (!tab) return;
  if (action == stop_audio_sharing_action) {
    // Only the header that shows the indicator has the button.
    if (sharing_tab(shell) == *tab) system_audio::stop_sharing(shell);
    return;
  }
  const auto known = page_action(action);
  if (!known) return;
  run_page_action(shell, *tab, *known);
}

void show_audio_sharing(Shell& shell) {
  const auto sharing = sharing_tab(shell);
  std::vector<std::pair<std::string, std::string>> tabs;
  {
    auto state = shell.tabs();
    for (const auto& record : state->records) tabs.emplace_back(record.label, record.header_label);
  }
  for (const auto& [tab, header] : tabs) {
    if (!shell.platform().has_view(header)) continue;
    shell.platform().evaluate_script(header, audio_sharing_script(sharing == tab), ignore_result);
  }
}

void run_page_action(Shell& shell, const std::string& label, PageAction action) {
  auto& platform = shell.platform();
  if (!platform.has_view(label)) return;
  std::string url;
  {
    auto tabs = shell.tabs();
    if (const auto* record = tabs->get(label)) url = record->url;
  }

  switch (action) {
    case PageAction::Back:
      platform.step_history(label, platform::HistoryStep::Back);
      break;
    case PageAction::Forward:
      platform.step_history(label, platform::HistoryStep::Forward);
      break;
    case PageAction::Home:
      platform.load_url(label, shell.config().start_url.href());
      break;
    case PageAction::Reload: {
      // Reloading the offline page would show it again; go back to the page that failed instead.
      const auto page = snapshot(shell, label);
      if (page && urls::is_offline_page(page->url)) {
        if (const auto parsed = url::parse(url)) platform.load_url(label, parsed->href());
      } else {
        platform.reload(label);
      }
      break;
    }
    case PageAction::CopyLink:
      copy_link(shell, label, url);
      break;
    case PageAction::OpenInBrowser:
      if (state::is_web_location(url)) outside::open_outside(shell, url);
      break;
  }
  platform.focus_view(label);
}

namespace {

// One tab's header brought up to date with its page. True while the header may change without
// the engine saying so: it just changed, its page loads, or its page may turn out stale and blank.
bool refresh_header(Shell& shell, const std::string& label) {
  auto& platform = shell.platform();
  if (!platform.has_view(label)) return false;
  const auto page = snapshot(shell, label);
  if (!page) return false;
  const auto now = shell.runtime().now();

  plan::HeaderState state;
  bool changed = false;
  bool watch = false;
  std::optional<std::string> retry;
  std::string header;
  {
    auto tabs = shell.tabs();
    auto* record = tabs->get(label);
    if (record == nullptr) return false;
    const auto opener_url = record->opened_by_page ? std::optional(record->opener_url) : std::nullopt;
    state = plan::header_state(*page, shell.config().policy, opener_url);
    if (state::is_web_location(page->url)) record->url = page->url;
    changed = record->last_header != state;
    record->last_header = state;
    const bool blank = page->url.empty() || page->url == "about:blank";
    const bool may_go_stale = !record->blank_retried && !record->opened_by_page && blank;
    if (may_go_stale && !page->loading && now - record->created_at > stale_blank_after) {
      record->blank_retried = true;
      retry = record->opened_with;
    }
    watch = changed || page->loading || (may_go_stale && !retry);
    header = record->header_label;
  }

  if (retry) platform.load_url(label, offline_page_url(*retry));
  if (changed) {
    platform.set_window_title(label, state.title);
    if (platform.has_view(header)) {
      const std::string script = "window.applyHeaderState && window.applyHeaderState(" + plan::to_json(state) + ")";
      platform.evaluate_script(header, script, ignore_result);
    }
  }
  return watch;
}

// A pop-up's title brought up to date with its document (its record goes when its view closes).
void refresh_popup_title(Shell& shell, const std::string& label, const std::string& opener_url) {
  auto& platform = shell.platform();
  if (!platform.has_view(label)) return;
  const auto page = snapshot(shell, label);
  if (!page) return;
  const std::string title = plan::popup_title(page->url, opener_url, shell.config().policy);
  {
    auto tabs = shell.tabs();
    const auto found = tabs->popups.find(label);
    if (found == tabs->popups.end() || found->second.title == title) return;
    found->second.title = title;
  }
  platform.set_window_title(label, title);
}

// Every header and pop-up title brought up to date; true while one of them may still change
// without the engine saying so.
bool refresh_all(Shell& shell) {
  std::vector<std::string> labels;
  std::vector<std::pair<std::string, std::string>> popups;
  {
    auto tabs = shell.tabs();
    labels.reserve(tabs->records.size());
    for (const auto& record : tabs->records) labels.push_back(record.label);
    for (const auto& [label, popup] : tabs->popups) popups.emplace_back(label, popup.opener_url);
  }
  bool watch = false;
  for (const auto& label : labels) watch = refresh_header(shell, label) || watch;
  for (const auto& [label, opener_url] : popups) refresh_popup_title(shell, label, opener_url);
  return watch;
}

void schedule_pass(Shell& shell) {
  shell.runtime().after(header_refresh_period, [&shell] {
    shell.runtime().post_to_main([&shell] {
      if (refresh_all(shell)) {
        schedule_pass(shell);
      } else {
        shell.tabs()->header_pass_due = false;
      }
    });
  });
}

}  // namespace

void refresh_headers(Shell& shell) {
  const bool watch = refresh_all(shell);
  {
    auto tabs = shell.tabs();
    if (!watch || !tabs->header_refresher || tabs->header_pass_due) return;
    tabs->header_pass_due = true;
  }
  schedule_pass(shell);
}

void start_header_refresher(Shell& shell) {
  shell.tabs()->header_refresher = true;
  refresh_headers(shell);
}

void header_loaded(Shell& shell, const std::string& header_view) {
  const auto tab = shell.tabs()->tab_of_header(header_view);
  if (!tab) return;
  {
    auto tabs = shell.tabs();
    auto* record = tabs->get(*tab);
    if (record == nullptr) return;
    // Whatever was sent before reached a page that had not defined its receiver yet.
    record->last_header.reset();
  }
  refresh_header(shell, *tab);
  if (sharing_tab(shell) == *tab) shell.platform().evaluate_script(header_view, audio_sharing_script(true), ignore_result);
}

}  // namespace tallowby::desktop::tabs

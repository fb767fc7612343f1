/*
 * Puts something usable in a view whose page failed to load or whose process ended, and loads a
 * first-party link from the clipboard. The address to retry travels in the offline page's query
 * string, while the tab record keeps it for the commands that act on the tab. Built-in pages are
 * never wrapped in the offline page. Each handle on the shared tab state is let go before the
 * platform is told to load or reload.
 */
#include "desktop/tabs/offline.h"

#include <utility>
#include <vector>

#include "core/build_config.h"
#include "core/text/utf8.h"
#include "core/url/encoding.h"
#include "core/url/url.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::tabs {
namespace {

void show_no_link_dialog(Shell& shell, const std::string& label) {
  platform::DialogSpec dialog;
  dialog.title = "No " + std::string(build::product_name) + " link on the clipboard";
  dialog.message = "Copy a " + std::string(build::service_domain) +
                   " link (for example the sign-in link from your email), then try again.";
  dialog.buttons = {"OK"};
  dialog.cancel_button = "OK";
  // A label without a window of its own leaves the dialog without a parent.
  if (shell.platform().has_window(label)) dialog.parent = label;
  shell.platform().show_dialog(dialog, [](std::string) {});
}

}  // namespace

std::string offline_page_url(std::string_view retry, std::string_view reason) {
  std::string url(build::shell_origin);
  url += "/offline.html?";
  // The retry field is written even when it is empty; the reason field is left out then, so the
  // page keeps its own explanation.
  std::vector<std::pair<std::string, std::string>> fields = {{"retry", std::string(retry)}};
  if (!reason.empty()) fields.emplace_back("reason", std::string(reason));
  url += url::form_urlencode(fields);
  return url;
}

void show_offline_page(Shell& shell, const std::string& view, const std::string& failed_url,
                       std::string_view reason) {
  // A built-in page that fails to load would only fail again.
  if (urls::is_shell_url(failed_url)) return;
  // The tab now stands for the page that failed: Reload, Copy Link and Open in Browser act on it,
  // as Retry does.
  if (state::is_web_location(failed_url)) {
    auto tabs = shell.tabs();
    // A view without a tab record has nothing to update, but still gets the offline page below.
    if (auto* record = tabs->get(view)) record->url = failed_url;
  }
  shell.platform().load_url(view, offline_page_url(failed_url, reason));
}

void recover_view(Shell& shell, const std::string& view, const std::string& url) {
  auto& platform = shell.platform();
  if (!platform.has_view(view)) return;
  if (const auto tab = shell.tabs()->tab_of_header(view)) {
    // The new header page starts empty: the next refresh must send it the tab's state.
    {
      auto tabs = shell.tabs();
      if (auto* record = tabs->get(*tab)) record->last_header.reset();
    }
    platform.reload(view);
    return;
  }
  if (urls::is_shell_url(url)) {
    platform.reload(view);
    return;
  }
  // Picks the address for Retry: the given one if it is a web location, else the tab's recorded
  // url, else what the tab was opened with. A view without a record keeps the given address.
  std::string retry = url;
  if (!state::is_web_location(retry)) {
    auto tabs = shell.tabs();
    if (const auto* record = tabs->get(view)) retry = record->url.empty() ? record->opened_with : record->url;
  }
  platform.load_url(view, offline_page_url(retry));
}

void open_link_from_clipboard(Shell& shell, const std::string& label) {
  if (!shell.platform().has_view(label)) return;
  // The label is captured by copy because the callback may run after this function has returned.
  shell.platform().read_clipboard_text([&shell, label](std::string text) {
    const auto link = text::trim_white_space(text);
    if (shell.config().policy.is_first_party(link)) {
      if (const auto parsed = url::parse(link)) shell.platform().load_url(label, parsed->href());
      return;
    }
    show_no_link_dialog(shell, label);
  });
}

}  // namespace tallowby::desktop::tabs

// The built-in offline page shown where a page never arrived, and opening a first-party link
// from the clipboard in a tab.
#pragma once

#include <string>
#include <string_view>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::tabs {

// The offline page with "retry" set to `retry` and, when not empty, "reason" (shown in place of
// the page's own explanation), form-encoded.
std::string offline_page_url(std::string_view retry, std::string_view reason = {});
// A main-frame load of `failed_url` failed: the tab records that location and the offline page
// takes its place, with Retry going back to it.
void show_offline_page(Shell& shell, const std::string& view, const std::string& failed_url,
                       std::string_view reason = {});
// The engine's process behind `view` ended and left it blank. A header loads again; a page shows
// the offline page, whose Retry goes back to where it was (a built-in page just loads again).
void recover_view(Shell& shell, const std::string& view, const std::string& url);
// Opens the first-party link on the clipboard in the page of `label`; without one, tells the user
// what to copy.
void open_link_from_clipboard(Shell& shell, const std::string& label);

}  // namespace tallowby::desktop::tabs

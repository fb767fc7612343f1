// The header bar above every page: its buttons come back as page actions, and every header is
// kept showing its page's state (title, foreign host, loading, history).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::tabs {

enum class PageAction : unsigned char { Back, Forward, Home, CopyLink, Reload, OpenInBrowser };

// "back", "forward", "home", "copyLink", "reload", "openInBrowser"; nothing for any other name.
std::optional<PageAction> page_action(std::string_view name);

// The header's Stop beside "Sharing computer audio".
inline constexpr std::string_view stop_audio_sharing_action = "stopAudioSharing";

// A header button: `header_view` is "header-{n}" and the action applies to tab "tab-{n}". Other
// views and unknown actions change nothing.
void header_action(Shell& shell, const std::string& header_view, std::string_view action);
// Shows "Sharing computer audio" with its Stop in the header of the tab whose page receives a
// capture (for a pop-up, the tab it was opened from), and in no other.
void show_audio_sharing(Shell& shell);
// Runs `action` on the page of `label` (a tab or a pop-up), then gives the page keyboard focus.
void run_page_action(Shell& shell, const std::string& label, PageAction action);
// How often the header refresher looks at the pages while one of them may change.
inline constexpr std::chrono::milliseconds header_refresh_period{400};

// Brings every tab's header up to date with its page; resends a header only when its state
// changed, and sends a tab whose page stayed blank to the offline page once. The engine reports
// every change a header shows (title, address, loading, history), each report calls this, and so
// does a new tab. Once the refresher runs, it then looks again every 400 ms while a header
// changed, a page loads or a new tab may still be blank, and rests once every page is unchanged:
// an idle shell does no work for its headers.
void refresh_headers(Shell& shell);
// Starts the refresher, with a first pass now.
void start_header_refresher(Shell& shell);
// The header page `header_view` has loaded: only now can it take a state, so its tab's state is
// sent again even when unchanged.
void header_loaded(Shell& shell, const std::string& header_view);

}  // namespace tallowby::desktop::tabs

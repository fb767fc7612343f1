// Closing a tab without silently throwing away work: the page is asked whether it wants to stay
// (its own leave-page check), and if it does, the user decides.
#pragma once

#include <chrono>
#include <optional>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/platform/platform.h"
#include "desktop/state/tabs.h"

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::tabs {

// Dispatches a cancelable "beforeunload" in the page; "true" means the page wants to stay.
inline constexpr std::string_view leave_check_script =
    "(() => { const event = new Event('beforeunload', { cancelable: true }); window.dispatchEvent(event); return "
    "event.defaultPrevented })()";

// How long a page has to answer the leave check before the tab closes as if it had agreed.
inline constexpr std::chrono::milliseconds leave_check_timeout{1500};

// Asks page `label`, whichever engine shows it, whether it wants to stay (its leave check).
// `settle` runs once, on the main thread: true when the page wants to stay; a page that is gone,
// cannot be asked, or has not answered within `leave_check_timeout`, agrees.
void check_leave(Shell& shell, const std::string& label, std::function<void(bool stay)> settle);

// The question put to the user when a page wants to stay: "Leave" or "Stay" (also the answer of a
// dismissed dialog).
platform::DialogSpec leave_dialog();
inline constexpr std::string_view leave_button = "Leave";

// Closes tab `label` after its leave check; `on_done` runs once the tab is gone. A close already
// under way takes `on_done` as a waiter; an unknown tab completes at once.
void close_tab(Shell& shell, const std::string& label, state::CloseDone on_done);
// The page wants to stay: the user chooses in a dialog over the tab's window.
void ask_to_leave(Shell& shell, const std::string& label, state::CloseDone on_done);
// The user's choice. Staying keeps the tab, drops every caller waiting for its close and ends
// any quit in progress. A tab whose record or window is gone by then counts as left.
void answer_leave(Shell& shell, const std::string& label, state::CloseDone on_done, bool leave);
// Removes the tab and destroys its window without asking; then runs `on_done` and the waiters.
void finish_close(Shell& shell, const std::string& label, state::CloseDone on_done);

}  // namespace tallowby::desktop::tabs

// The call window: the call's page in an installed browser that has WebRTC, started by the shell
// with a profile of its own, signed in with the service's session, with the computer-audio
// object in its main frame. One at a time; it goes when its user closes it, when it crashes, and
// when the shell quits (after its page's leave check, as for tabs).
#pragma once

#include <string>

#include "desktop/state/tabs.h"

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::calls {

// Opens `url`, asked for by the page of `from_view`, in the call window: a new one, or the open
// one shows it. Without a browser that can run one, the default browser gets `url`; so it does
// when the browser ends before the call's page shows, and the user is told so over the window of
// `from_view`.
void open_call_window(Shell& shell, const std::string& url, const std::string& from_view);
// Whether a call window is open or starting.
bool call_window_open(Shell& shell);
// Closes the call window after its page's leave check, and the user's word when the page wants
// to stay; `on_done` runs once it is gone. Staying drops `on_done` and ends a quit in progress.
// Without a call window `on_done` runs at once.
void close_call_window(Shell& shell, state::CloseDone on_done);

// What the call window reports.
void call_window_committed(Shell& shell, const std::string& label, const std::string& url);
bool call_window_navigation(Shell& shell, const std::string& label, const std::string& url);
void call_window_open_requested(Shell& shell, const std::string& label, const std::string& url, bool user_gesture);
void call_window_closed(Shell& shell, const std::string& label, const std::string& reason);

}  // namespace tallowby::desktop::calls

// A call page in a tab or pop-up whose web engine has no WebRTC: the user is offered the call in
// a call window (a browser that has WebRTC, driven by the shell) or, without one, in the default
// browser.
#pragma once

#include <optional>
#include <string>

#include "core/calls/call_browser.h"

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::calls {

// The page of `view` started a call. Only a first-party main frame is answered, and each page
// load at most once: a dialog over its window offers the call elsewhere.
void webrtc_wanted(Shell& shell, const std::string& view, bool main_frame, const std::string& page_url);
// The view shows another document, or is gone: its next call is offered again.
void page_changed(Shell& shell, const std::string& view);
// The installed browser that can run a call window, looked for on the PATH the shell started with.
std::optional<::tallowby::calls::CallBrowser> installed_call_browser(Shell& shell);

}  // namespace tallowby::desktop::calls

// The camera and microphone gate of the service web views.
#pragma once

#include <functional>
#include <string>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::navigation {

// The main frame of a first-party page gets the camera and microphone at once; any other request
// is put to the user in a dialog over the page's window, denied unless they allow it.
void decide_media_capture(Shell& shell, const std::string& view, const std::string& page_url, bool main_frame,
                          std::function<void(bool allow)> decide);

}  // namespace tallowby::desktop::navigation

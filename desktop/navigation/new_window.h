// A page's request for a new window becomes a pop-up attached to the page, a new tab, a visit in
// the browser, or nothing.
#pragma once

#include <optional>
#include <string>

#include "desktop/platform/platform.h"

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::navigation {

// The page in view `opener` asks for a window. Returns the label of the view made for the request,
// or nothing to deny it. Only a request made for a click or a key press of the user opens anything.
std::optional<std::string> new_window(Shell& shell, const std::string& opener, const std::string& url,
                                      const platform::WindowFeatures& features);
// The user asked for `url` in a new window, outside any page's own request (a context menu's
// "Open Link in New Window", a window request of the call window): a service page opens in a new
// tab, another site in the browser, anything else nowhere.
void open_in_new_window(Shell& shell, const std::string& url);

}  // namespace tallowby::desktop::navigation

// The start-up hook, run once on the main thread when the event loop is ready.
#pragma once

#include <optional>
#include <string>

#include "desktop/state/shell.h"

namespace tallowby::desktop::app {

// Installs the application menu and, unless started hidden, shows a window; everything the user
// cannot see in that window (the menu-bar item, the Bridge, the header refresher, the update
// schedule) follows once its first page has loaded, in that order. Started hidden, it follows at
// once.
// An error before the window is returned and ends the start; one after it ends the start too,
// with the same message on the standard error stream.
std::optional<std::string> setup(Shell& shell);

}  // namespace tallowby::desktop::app

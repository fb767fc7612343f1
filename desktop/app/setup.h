// The start-up hook, run once on the main thread when the event loop is ready.
#pragma once

#include <optional>
#include <string>

#include "desktop/state/shell.h"

namespace tallowby::desktop::app {

// Installs the application menu and the menu-bar item, starts the header refresher and, unless
// started hidden, shows a window. The error ends the start.
std::optional<std::string> setup(Shell& shell);

}  // namespace tallowby::desktop::app

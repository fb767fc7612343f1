// A start that fails before any window: besides the line on standard error, the user who
// launched the application from a menu (where nobody reads standard error) sees why.
#pragma once

#include <string>

namespace tallowby::desktop::platform::gtk {

inline constexpr const char* start_failure_title = "Tallowby could not start";

// Shows an error dialog with `reason` and returns once the user closed it; without a display it
// returns at once.
void show_start_failure(const std::string& reason);

}  // namespace tallowby::desktop::platform::gtk

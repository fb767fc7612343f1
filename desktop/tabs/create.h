// Creating tab windows, bringing one to the front, and opening a location without duplicating a
// tab that already shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/plan/plan.h"
#include "desktop/platform/platform.h"
#include "core/result.h"

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::tabs {

// The built-in page shown in every tab's header view.
std::string header_page_url();

// Builds a tab window with its page and header views, registers it, makes it the active tab and
// shows it once the current main-thread work has returned. With `features` (a page's own
// window-open request) the engine loads the target itself. Returns the tab's label.
Result<std::string> create_tab(Shell& shell, std::string_view location,
                               std::optional<platform::WindowFeatures> features);
// Opens a first-party location (relative ones against the service origin) in a tab: the tab
// already showing exactly that URL, or a new one. Anything else is ignored.
void open_in_tab(Shell& shell, std::string_view location);
// Brings the tab `label` (without one: the front tab) forward; when there is none, opens a tab at
// the restored start location.
void show_window(Shell& shell, const std::optional<std::string>& label);
// The page's current state, or nothing when the view is gone or cannot say.
std::optional<plan::PageSnapshot> snapshot(Shell& shell, const std::string& view);

}  // namespace tallowby::desktop::tabs

// The menu-bar item: the agenda in its title, tooltip and menu, kept fresh by a refresh loop, and
// reminders five minutes before an event starts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::tray {

inline constexpr std::string_view item_id = "tallowby-agenda";
inline constexpr std::chrono::seconds fetch_period{60};
inline constexpr std::chrono::seconds redraw_period{30};

// The icon, PNG bytes: a light glyph with a dark outline, legible on light and dark panels.
std::string_view icon_png();
// The icon by name, in the resource directory's icon theme, for hosts that recolour it.
inline constexpr std::string_view icon_theme_dir = "icons";
inline constexpr std::string_view icon_name = "tallowby-tray-symbolic";

// Creates the item, draws it and starts the refresh loop: a fetch every 60 s and a redraw with
// reminders every 30 s, both at once at the start. The error ends the start.
std::optional<std::string> install(Shell& shell);
// Fetches the agenda on the runtime unless a fetch is under way, stores the outcome and redraws.
void start_refresh(Shell& shell);
// A page started loading: refreshes unless the agenda was read successfully within 30 s.
void refresh_for_page_load(Shell& shell);
// Main thread: title, tooltip and, when its rows changed, the menu.
void render(Shell& shell);
// Main thread: posts the reminders that are due, in order, from the runtime's serial thread.
void remind(Shell& shell);

}  // namespace tallowby::desktop::tray

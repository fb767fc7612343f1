// The one dispatcher of menu clicks, from the application menu and the tray alike, and the
// application-menu item that mirrors the update state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::menus {

// Builds the application menu once at start-up.
std::optional<std::string> install(Shell& shell);
// Runs the action of menu id `id`; ids of no action (informational rows) do nothing.
void handle(Shell& shell, std::string_view id);
// Gives the application menu's update item the text and state of the update row.
void sync_update_row(Shell& shell);
// Enables the application menu's "Stop Sharing Computer Audio" while a capture reaches a page.
void sync_audio_items(Shell& shell);

}  // namespace tallowby::desktop::menus

// What the user does with the Bridge through dialogs: take it back from its own login job, and
// grant the permissions it lacks.
#pragma once

#include <filesystem>
#include <string_view>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::bridge {

inline constexpr std::string_view take_back_failed_title = "Could not move the Bridge into Tallowby";

// The Bridge's own login job runs this application's Bridge: asks the Bridge to remove it, so that
// this application runs the Bridge from now on, and keeps the application running after a quit
// (the Bridge would otherwise stop with it). Worker thread.
void take_back_from_login_job(Shell& shell, const std::filesystem::path& executable);
// Runs the Bridge's "permissions" command, which asks the user for what it lacks; the tray is
// redrawn afterwards. Linux has no settings page to open by address, so this is the way for a
// background Bridge too.
void walk_through_permissions(Shell& shell);

}  // namespace tallowby::desktop::bridge

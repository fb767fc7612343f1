// What the user does with the Bridge through dialogs: set it up and pair this computer, take it
// back from its own login job, and grant the permissions it lacks.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::bridge {

inline constexpr std::string_view take_back_failed_title = "Could not move the Bridge into Tallowby";
inline constexpr std::string_view set_up_failed_title = "Could not connect this computer";
inline constexpr std::string_view access_title = "Let your robot use this PC";
inline constexpr std::string_view waiver_title = "Before your robot uses this computer";
inline constexpr std::string_view completed_title = "Your robot can use this computer";
inline constexpr std::string_view completed_body = "Pick it under \"Runs on\" above the robot chat to send it work.";
inline constexpr std::chrono::seconds pairing_timeout{20};
// After a set-up with full control, the walk-through through the permissions follows this late.
inline constexpr std::chrono::seconds permissions_delay{2};

struct SetUpCompleted {};
// The user cancelled, or must sign in first; nothing is reported.
struct SetUpAbandoned {};
struct SetUpFailed {
  std::string message;
};
using SetUpOutcome = std::variant<SetUpCompleted, SetUpAbandoned, SetUpFailed>;

// The menu's "Let Your Robot Use This PC…": runs the set-up on the runtime and returns at once.
// The tray shows "Connecting" meanwhile; afterwards the supervisor decides again.
void set_up(Shell& shell);
// Access level, waiver, pairing code from the service, pairing by the Bridge; `done` gets the
// outcome on a worker thread.
void set_up_flow(Shell& shell, std::function<void(SetUpOutcome)> done);
// An information dialog with `buttons`, shown on the main thread; `answer` gets the chosen
// button's label on a worker thread, "Cancel" when the dialog was dismissed.
void ask(Shell& shell, const std::string& title, const std::string& message, std::vector<std::string> buttons,
         std::function<void(std::string)> answer);

// The Bridge's own login job runs this application's Bridge: asks the Bridge to remove it, so that
// this application runs the Bridge from now on, and keeps the application running after a quit
// (the Bridge would otherwise stop with it). Worker thread.
void take_back_from_login_job(Shell& shell, const std::filesystem::path& executable);
// Runs the Bridge's "permissions" command, which asks the user for what it lacks; the tray is
// redrawn afterwards. Linux has no settings page to open by address, so this is the way for a
// background Bridge too.
void walk_through_permissions(Shell& shell);

}  // namespace tallowby::desktop::bridge

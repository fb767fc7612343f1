// Self-updates: a check 20 seconds after start and then 4 hours after each check ends, the check
// the menus start by hand (answered with a dialog), and every step recorded into the shared update
// state, which the menus mirror.
#pragma once

#include <chrono>

#include "core/updates/updates.h"

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::updater {

inline constexpr std::chrono::seconds first_check_delay{20};
inline constexpr std::chrono::hours check_period{4};
// How often the user's check looks whether a running check has ended.
inline constexpr std::chrono::milliseconds wait_step{250};
inline constexpr std::chrono::seconds feed_timeout{20};

// Starts the schedule on the runtime, for the life of the application.
void schedule(Shell& shell);
// One whole check: the feed, and a newer version's download and installation. Blocks; runs on a
// worker thread. Returns at once while another check runs or once an update is downloading or
// installed.
void check(Shell& shell);
// The user's check: runs a check, waits for any check under way to end, then shows the outcome.
// Returns at once.
void check_now(Shell& shell);
// Applies `event` to the update state and, when the state changed, redraws the menus.
void record(Shell& shell, const updates::UpdateEvent& event);
// Whether a check (with its download and installation) is under way.
bool check_running();

}  // namespace tallowby::desktop::updater

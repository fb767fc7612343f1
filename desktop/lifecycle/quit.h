// Quitting: every tab is closed the normal way (each may ask its page and the user), oldest
// first, and then the application ends, restarts or stays running without windows. The operating
// system's request to end the application runs through the same sequence.
#pragma once

#include "desktop/platform/events.h"
#include "desktop/state/lifecycle.h"

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::lifecycle {

using state::QuitMode;

// What the menu's "quit" means now: stay running when the keep-running setting is on.
QuitMode menu_quit_mode(Shell& shell);
// Starts a quit (or changes how a running one ends): remembers the front tab's location and
// closes the tabs one by one.
void begin_closing_every_tab(Shell& shell, QuitMode mode);
// Closes the oldest tab and comes back when it is gone; ends the quit when none is left.
void close_next_for_quit(Shell& shell);
// The user chose to stay on a page: the quit ends and the remaining tabs stay open.
void cancel_quit(Shell& shell);
// A tray host appeared or went away.
void tray_host_changed(Shell& shell, bool present);
// The last tab window closed outside a quit: without a tray host the application quits, as a
// windowed application does; with one it runs on behind its menu-bar item.
void last_window_closed(Shell& shell);
// The operating system asks to end the application (a signal, the end of the session).
platform::TerminateAnswer terminate_requested(Shell& shell);

}  // namespace tallowby::desktop::lifecycle

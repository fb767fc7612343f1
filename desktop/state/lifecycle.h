// The quit state machine of the application and the once-per-run sign-in help flag. A quit closes
// every tab one by one and then ends the process, restarts it, or leaves it running without
// windows; the operating system's request to end the application joins or starts a quit.
#pragma once

#include <optional>

namespace tallowby::desktop::state {

enum class QuitMode : unsigned char {
  Completely,   // end the process
  Restart,      // start the process again
  KeepRunning,  // close every tab and stay alive with the menu-bar item
};

// What happens once a quit has closed the last tab.
enum class QuitEnding : unsigned char {
  Cancelled,   // the quit was cancelled meanwhile: nothing
  ReplyYes,    // answer the pending termination request with yes
  Restart,
  StayRunning,  // the quit is over; the application stays
  Exit,         // end the process with status 0
};

// The answer to the operating system's request to end the application.
enum class TerminateDecision : unsigned char {
  Now,        // no tab is open and no quit runs
  Cancel,     // a full quit is under way and ends the process itself
  Later,      // a running keep-running quit now ends in the answer
  StartQuit,  // tabs are open: close them all, then answer
};

struct Lifecycle {
  // Tabs are being closed one after another for a quit.
  bool quitting = false;
  // The quit relaunches the process once the last tab has closed.
  bool restart_after = false;
  // The session asked the application to end and awaits the answer.
  bool reply_pending = false;
  // After the last tab closes the application stays alive without windows.
  bool stay_running = false;
  // A tab window was open when the quit began: a restart shows one again.
  bool had_windows = false;
  // Whether a tray host shows the menu-bar item, once the platform has said. Without one the
  // application is an ordinary windowed one: closing its last window quits it.
  std::optional<bool> tray_host;
  // The sign-in help was shown; it is never shown again in this run.
  bool sign_in_help_offered = false;

  // Ends a quit: the four quit flags together. `sign_in_help_offered` is never cleared.
  void clear_quit();
  // True when a new sequence starts. A repeated request only turns a running keep-running quit
  // into a full quit or a restart; every other repeat is ignored.
  bool begin_quit(QuitMode mode);
  // Decides, once no tab is left, how the quit ends; a keep-running quit is over after this.
  QuitEnding end_quit();
  // The user stayed on a page: the quit ends here. True when a pending termination request must
  // now be answered no.
  bool cancel_quit();
  // The operating system asks to end the application; `tabs_open` as noted just before.
  TerminateDecision terminate(bool tabs_open);
};

}  // namespace tallowby::desktop::state

// The quit flags of the application and the once-per-run sign-in help flag.
#pragma once

namespace tallowby::desktop::state {

struct Lifecycle {
  // Tabs are being closed one after another for a quit.
  bool quitting = false;
  // The quit relaunches the process once the last tab has closed.
  bool restart_after = false;
  // The session asked the application to end and awaits the answer.
  bool reply_pending = false;
  // After the last tab closes the application stays alive without windows.
  bool stay_running = false;
  // The sign-in help was shown; it is never shown again in this run.
  bool sign_in_help_offered = false;

  // Ends a quit: the four quit flags together. `sign_in_help_offered` is never cleared.
  void clear_quit();
};

}  // namespace tallowby::desktop::state

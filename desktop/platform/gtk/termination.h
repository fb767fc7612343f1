// Requests from outside to end the application: SIGTERM, SIGINT and SIGHUP, and the end of the
// session. Each is put to the logic; while an answer given "later" is owed for the session's
// end, the session manager is asked to wait. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "desktop/platform/events.h"

namespace tallowby::desktop::platform::gtk {

class TerminationWatch {
 public:
  // Lets the application hear of the session's end. Effective only before the application
  // registers (GTK registers with the session manager at start-up).
  static void join_session(GtkApplication* application);

  // `ask` gets the logic's answer; `end_now` ends the application.
  TerminationWatch(GtkApplication* application, std::function<TerminateAnswer()> ask, std::function<void()> end_now);
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // The answer owed has been given: the session manager need not wait any more.
  void settle();

 private:
  void request(bool session_end);

  GtkApplication* application_;
  std::function<TerminateAnswer()> ask_;
  std::function<void()> end_now_;
  std::vector<guint> signal_sources_;
  gulong query_end_handler_ = 0;
  gulong shutdown_handler_ = 0;
  guint inhibit_cookie_ = 0;
};

}  // namespace tallowby::desktop::platform::gtk

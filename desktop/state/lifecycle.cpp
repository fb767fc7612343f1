#include "desktop/state/lifecycle.h"

namespace tallowby::desktop::state {

void Lifecycle::clear_quit() {
  quitting = false;
  restart_after = false;
  reply_pending = false;
  stay_running = false;
}

}  // namespace tallowby::desktop::state

// Calls the web engine cannot make: which pages were offered a call window, and the call window.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/state/tabs.h"

namespace tallowby::desktop::state {

struct Calls {
  // Tab pages and pop-ups whose current document has been offered a call window: once per load.
  std::set<std::string> offered;
  // The call window ("call-{n}") while one is open or starting; one at a time, since its
  // browser's profile admits one browser.
  std::optional<std::string> window;
  // Its page is being asked whether it may go, or the user is; callers of a close meanwhile wait.
  bool closing = false;
  std::vector<CloseDone> close_waiters;
};

}  // namespace tallowby::desktop::state

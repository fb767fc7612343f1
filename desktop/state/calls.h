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

  // The call it shows: its address, the tab or pop-up it came from (whose window hears what went
  // wrong), its browser's name and the profile that browser runs with.
  std::string url;
  std::string from_view;
  std::string browser_name;
  std::string profile;
  // The last page of the service it committed in this call, and whether it went back to that page
  // after a page that was not the service's.
  std::optional<std::string> service_page;
  bool went_back = false;
  // Every service origin it committed since its browser started: their storage is cleared before
  // each call.
  std::set<std::string> service_origins;
};

}  // namespace tallowby::desktop::state

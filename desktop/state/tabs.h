// The open tabs: one record per tab window in creation order, the tab that last had focus, and
// the one counter that numbers every window label ("tab-1", "popup-2", "tab-3", …).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/plan/plan.h"
#include "desktop/platform/runtime.h"

namespace tallowby::desktop::state {

// Called once when a tab has closed; dropped uncalled when the user chooses to stay on the page.
using CloseDone = std::function<void()>;

struct TabRecord {
  std::string label;         // the window and its page view: "tab-{n}"
  std::string header_label;  // "header-{n}"
  // The last known web location (http or https, never a built-in page).
  std::string url;
  // The location exactly as the tab was asked to open; the offline page's retry target.
  std::string opened_with;
  // Callers that asked to close the tab while its close was already under way.
  std::vector<CloseDone> close_waiters;
  std::optional<plan::HeaderState> last_header;
  platform::Runtime::Clock::time_point created_at;
  // The tab no longer qualifies for the stale-blank recovery.
  bool blank_retried = false;
  // Created for a page's own window-open request.
  bool opened_by_page = false;
  // Then what the asking page showed when it asked.
  std::string opener_url;
  // Addresses handed to the browser since the user's last action in the tab: each goes once.
  std::set<std::string> handed_out;
  // The tab is leaving a page that does not belong in it (going back or to the start page).
  bool leaving = false;
  bool closing = false;
};

struct PopupRecord {
  // What the page that opened it showed when it asked.
  std::string opener_url;
  // The view that opened it: a tab's page or another pop-up.
  std::string opener;
  // The window title last set.
  std::string title;
};

struct Tabs {
  std::vector<TabRecord> records;
  // The tab window that most recently gained focus.
  std::optional<std::string> active;
  // The last number handed out for a window label.
  std::uint32_t serial = 0;
  // The pop-up windows by label.
  std::map<std::string, PopupRecord, std::less<>> popups;
  // Views whose main-frame load has started and not yet committed or failed, with the number of
  // that load (the last one handed out is `last_load`).
  std::map<std::string, std::uint64_t> pending_loads;
  std::uint64_t last_load = 0;
  // Changes of the front tab's location so far, and the location last written for the next start.
  std::uint64_t location_changes = 0;
  std::string saved_location;
  // The header refresher runs (from the end of the start on), and its next pass is scheduled.
  bool header_refresher = false;
  bool header_pass_due = false;

  // The first record whose label is exactly `label`.
  TabRecord* get(std::string_view label);
  const TabRecord* get(std::string_view label) const;
  // Whether `label` is a tab window (and its page view) or a pop-up the shell holds now. A label
  // says nothing by its spelling: what the shell made is what it holds.
  bool is_tab(std::string_view label) const { return get(label) != nullptr; }
  bool is_popup(std::string_view label) const { return popups.contains(label); }
  // The tab whose header view is `header_label`; none for any other view.
  std::optional<std::string> tab_of_header(std::string_view header_label) const;
  // The tab the user is looking at: the active tab while it exists, else the newest, else none.
  const TabRecord* front() const;
  // Increments the counter and returns the new number.
  std::uint32_t next_serial();
  // Removes every record with `label` and forgets it as the active tab.
  void remove(std::string_view label);
};

std::string tab_label(std::uint32_t n);
std::string header_label(std::uint32_t n);
std::string popup_label(std::uint32_t n);
// The call window, shown by another browser: "call-{n}".
std::string call_label(std::uint32_t n);

// A location a tab record keeps as its `url`: http or https, and not one of the built-in pages.
bool is_web_location(std::string_view location);

}  // namespace tallowby::desktop::state

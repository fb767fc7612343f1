// What the menu-bar item knows about the agenda. Lives as long as the application; nothing of it
// is written to disk.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "core/agenda/instant.h"
#include "core/agenda/records.h"
#include "core/menu/menu.h"

namespace tallowby::desktop::state {

struct AgendaState {
  // The rows the menu now shown was built from.
  menu::MenuRows last_rows;
  // The last agenda read successfully.
  std::optional<agenda::DesktopAgenda> agenda;
  // Reminder keys already posted; a key leaves only when its notification failed.
  std::set<std::string> reminded;
  std::optional<agenda::Instant> updated_at;
  // A fetch is under way; another refresh meanwhile is dropped.
  bool fetching = false;
  agenda::AgendaStatus status = agenda::AgendaStatus::Loading;
};

}  // namespace tallowby::desktop::state

// The rows of the menu-bar item's menu.
#pragma once

#include <optional>

#include "core/agenda/instant.h"
#include "core/agenda/records.h"
#include "core/agenda/time_zone.h"
#include "core/menu/menu.h"

namespace tallowby::agenda {

inline constexpr std::size_t live_label_limit = 60;
inline constexpr std::size_t upcoming_label_limit = 70;
inline constexpr std::size_t upcoming_row_limit = 8;
inline constexpr std::size_t replay_row_limit = 6;

struct AgendaMenuInput {
  menu::MenuRows update_rows;  // inserted as they are
  menu::MenuRows bridge_rows;  // inserted as they are
  Instant now;
  const DesktopAgenda* agenda = nullptr;  // the last agenda read, if any; borrowed
  std::optional<Instant> updated_at;      // when that agenda was read
  bool open_at_login = false;
  std::optional<bool> keep_running;  // absent: the keep-running row is not offered
  AgendaStatus status = AgendaStatus::Loading;
};

// The tray menu: status rows, live and next event, upcoming events, today's replays, then the
// Bridge rows, the window, refresh, update and login rows and the quit row. Calendar days and
// clock times are those of `zone`.
menu::MenuRows build_menu(const AgendaMenuInput& input, TimeZone zone);

}  // namespace tallowby::agenda

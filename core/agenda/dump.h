// The agenda dump: what the menu-bar item would show, as one JSON document, for diagnosis.
#pragma once

#include <string>
#include <vector>

#include "core/agenda/instant.h"
#include "core/agenda/records.h"
#include "core/agenda/time_zone.h"
#include "core/menu/menu.h"

namespace tallowby::agenda {

// One text per row: "> " and the label for a row with an action (items and check rows), two
// blanks and the label for an informational row, "---" for a separator.
std::vector<std::string> dump_menu_lines(const menu::MenuRows& rows);

// The document after a successful fetch with outcome `status` and `agenda` (null when signed out):
// an object with the members agenda, iconLoad, menu, status, title and tooltip, indented by two
// blanks, every object's members in alphabetical order, followed by a line break. The menu is the
// one built with no update or Bridge rows, refreshed at `now`, not opening at login and without
// the keep-running row.
std::string agenda_dump(AgendaStatus status, const DesktopAgenda* agenda, Instant now, TimeZone zone,
                        bool icon_loads);

}  // namespace tallowby::agenda

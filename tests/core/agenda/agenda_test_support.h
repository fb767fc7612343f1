// Helpers shared by the agenda tests: instants from text, named zones, fixtures, readable rows.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "core/agenda/instant.h"
#include "core/agenda/records.h"
#include "core/menu/menu.h"

namespace tallowby::agenda::test {

// An instant written as RFC 3339; a typo in a test aborts it loudly.
inline Instant at(std::string_view text) {
  const auto instant = parse_rfc3339(text);
  if (!instant) {
    std::cerr << "bad instant in test: " << text << "\n";
    std::abort();
  }
  return *instant;
}

inline const date::time_zone& zone(std::string_view name) { return *date::locate_zone(name); }

inline std::string fixture(std::string_view name) {
  const std::string path = std::string(TALLOWBY_TEST_DATA_DIR) + "/agenda/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "missing fixture: " << path << "\n";
    std::abort();
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An event of artist "Ana" with pages under "/e/{id}".
inline AgendaEvent event(std::string id, std::string title, std::string_view starts, std::string_view ends,
                         std::optional<std::string> join = std::nullopt) {
  return {"art_1", "Ana", id, std::move(title), at(starts), at(ends), "/e/" + id, std::move(join)};
}

// One line per row: "Label -> action-id" for actions, "Label" for informational items,
// "[x] Label -> id" / "[ ] Label -> id" for check rows, "---" for separators.
inline std::vector<std::string> describe(const menu::MenuRows& rows) {
  std::vector<std::string> lines;
  for (const menu::MenuRow& row : rows) {
    if (const auto* item = std::get_if<menu::Item>(&row)) {
      lines.push_back(item->action ? item->label + " -> " + menu::action_id(*item->action) : item->label);
    } else if (const auto* check = std::get_if<menu::Check>(&row)) {
      lines.push_back(std::string(check->checked ? "[x] " : "[ ] ") + check->label + " -> " +
                      menu::action_id(check->action));
    } else {
      lines.emplace_back("---");
    }
  }
  return lines;
}

}  // namespace tallowby::agenda::test

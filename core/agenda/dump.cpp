#include "core/agenda/dump.h"

#include <nlohmann/json.hpp>

#include "core/agenda/menu_rows.h"
#include "core/agenda/tray_texts.h"
#include "core/agenda/writer.h"

namespace tallowby::agenda {

std::vector<std::string> dump_menu_lines(const menu::MenuRows& rows) {
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const menu::MenuRow& row : rows) {
    if (const auto* item = std::get_if<menu::Item>(&row)) {
      lines.push_back((item->action ? "> " : "  ") + item->label);
    } else if (const auto* check = std::get_if<menu::Check>(&row)) {
      lines.push_back("> " + check->label);
    } else {
      lines.emplace_back("---");
    }
  }
  return lines;
}

std::string agenda_dump(AgendaStatus status, const DesktopAgenda* agenda, Instant now, TimeZone zone,
                        bool icon_loads) {
  AgendaMenuInput input;
  input.now = now;
  input.agenda = agenda;
  input.updated_at = now;
  input.status = status;
  const menu::MenuRows rows = build_menu(input, zone);

  // nlohmann::json keeps every object's members ordered by key.
  const nlohmann::json document = {
      {"status", status_text(status)},
      {"iconLoad", icon_loads},
      {"title", tray_title(agenda, now)},
      {"tooltip", tray_tooltip(agenda, now)},
      {"menu", dump_menu_lines(rows)},
      {"agenda", agenda ? to_json(*agenda) : nlohmann::json(nullptr)},
  };
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tallowby::agenda

#include "core/agenda/query.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/agenda/local_time.h"
#include "core/url/encoding.h"

namespace tallowby::agenda {

Result<AgendaInput> agenda_input(Instant now, TimeZone zone) {
  const date::local_days today{in_zone(now, zone).date()};
  const auto start = local_midnight(date::year_month_day{today}, zone);
  if (!start) return Error{start.error()};
  const auto end = local_midnight(date::year_month_day{today + date::days{1}}, zone);
  if (!end) return Error{end.error()};
  return AgendaInput{to_offset_iso(*start), to_offset_iso(*end), agenda_horizon_days};
}

std::string agenda_input_json(const AgendaInput& input) {
  // nlohmann::json orders members by key, which is the order the service expects here.
  const nlohmann::json document = {
      {"json", {{"dayEnd", input.dayEnd}, {"dayStart", input.dayStart}, {"horizonDays", input.horizonDays}}}};
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::string> agenda_query_url(const url::Url& origin, Instant now, TimeZone zone) {
  const auto input = agenda_input(now, zone);
  if (!input) return Error{input.error()};
  const std::vector<std::pair<std::string, std::string>> query = {{"input", agenda_input_json(*input)}};
  const std::string relative = std::string(agenda_query_path) + "?" + url::form_urlencode(query);
  const auto resolved = url::parse(relative, &origin);
  if (!resolved) return Error{"the service origin cannot hold the agenda path"};
  return resolved->href();
}

}  // namespace tallowby::agenda

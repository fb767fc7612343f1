// Properties of the agenda answer reader on arbitrary bodies: a refusal carries one of the fixed
// messages; an agenda it accepts, written back by the dump's writer inside the answer's envelope,
// reads as the same agenda; and the menu and the dump can be made from it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <date/date.h>
#include <date/tz.h>
#include <nlohmann/json.hpp>

#include "core/agenda/agenda.h"
#include "fuzz/property.h"

namespace {

using namespace tallowby::agenda;
using tallowby::fuzz::require;

bool year_readable(Instant instant) {
  const date::year_month_day day{date::floor<date::days>(instant)};
  return day.year() >= date::year{first_readable_year} && day.year() <= date::year{last_readable_year};
}

// The reader bounds the year as written, in the text's own offset, while the writer writes UTC: at
// the two ends of the range an offset can carry an instant into a year the reader refuses. And a
// number such as 1e400 reads as infinite, which JSON cannot write (the writer puts null).
bool writable(const DesktopAgenda& agenda) {
  for (const AgendaEvent& event : agenda.upcoming) {
    if (!year_readable(event.startsAt) || !year_readable(event.endsAt)) return false;
  }
  for (const AgendaReplay& replay : agenda.todaysReplays) {
    if (replay.durationSeconds && !std::isfinite(*replay.durationSeconds)) return false;
  }
  return true;
}

void check_refusal(std::string_view body, const std::string& message) {
  const bool fixed = message == shape_error ||
                     (message.starts_with(record_error_prefix) && message.size() > record_error_prefix.size()) ||
                     (message.starts_with(not_json_error_prefix) && message.size() > not_json_error_prefix.size());
  require(fixed, "a refusal is one of the fixed messages", body, message);
}

void check_round_trip(std::string_view body, const DesktopAgenda& agenda) {
  if (!writable(agenda)) return;
  const nlohmann::json answer = {{"result", {{"data", {{"json", to_json(agenda)}}}}}};
  const std::string written = answer.dump();
  const auto again = read_agenda_answer(200, written);
  require(again.ok(), "the written agenda is readable", body, again ? written : again.error());
  require(again->agenda == agenda, "the written agenda reads as the same agenda", body, written);
}

void check_dump(std::string_view body, const DesktopAgenda& agenda) {
  static const date::time_zone& zone = *date::locate_zone("America/New_York");
  static const Instant fixed_now = *parse_rfc3339("2025-01-15T14:11:00Z");
  // Now at a fixed day, and just before the first event, where the countdowns are shortest.
  Instant nows[] = {fixed_now, fixed_now};
  if (!agenda.upcoming.empty() && year_readable(agenda.upcoming.front().startsAt)) {
    nows[1] = agenda.upcoming.front().startsAt - std::chrono::seconds(30);
  }
  for (const Instant now : nows) {
    const std::string dump = agenda_dump(AgendaStatus::Ok, &agenda, now, zone, true);
    const auto document = nlohmann::json::parse(dump, nullptr, false);
    require(document.is_object() && document.value("status", "") == "Ok", "the dump is a JSON document", body,
            dump);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto answer = read_agenda_answer(200, body);
  if (!answer) {
    check_refusal(body, answer.error());
    return 0;
  }
  require(answer->status == AgendaStatus::Ok && answer->agenda.has_value(), "a read answer holds an agenda", body);
  check_round_trip(body, *answer->agenda);
  check_dump(body, *answer->agenda);
  return 0;
}

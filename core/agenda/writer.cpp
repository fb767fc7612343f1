#include "core/agenda/writer.h"

#include <optional>
#include <string>
#include <vector>

namespace tallowby::agenda {
namespace {

using json = nlohmann::json;

template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

template <class Record>
json list(const std::vector<Record>& records) {
  json out = json::array();
  for (const Record& record : records) out.push_back(to_json(record));
  return out;
}

}  // namespace

json to_json(const AgendaArtist& artist) { return {{"id", artist.id}, {"name", artist.name}}; }

json to_json(const AgendaLiveSession& session) {
  return {{"artistName", session.artistName},
          {"eventId", session.eventId},
          {"eventName", session.eventName},
          {"adminUrl", session.adminUrl}};
}

json to_json(const AgendaEvent& event) {
  return {{"artistId", event.artistId},
          {"artistName", event.artistName},
          {"eventId", event.eventId},
          {"title", event.title},
          {"startsAt", format_rfc3339_utc(event.startsAt)},
          {"endsAt", format_rfc3339_utc(event.endsAt)},
          {"adminUrl", event.adminUrl},
          {"joinUrl", or_null(event.joinUrl)}};
}

json to_json(const AgendaReplay& replay) {
  return {{"artistName", replay.artistName},         {"title", replay.title},
          {"status", replay.status},                 {"durationSeconds", or_null(replay.durationSeconds)},
          {"watchUrl", or_null(replay.watchUrl)},    {"settingsUrl", or_null(replay.settingsUrl)}};
}

json to_json(const DesktopAgenda& agenda) {
  return {{"artists", list(agenda.artists)},
          {"liveNow", list(agenda.liveNow)},
          {"upcoming", list(agenda.upcoming)},
          {"todaysReplays", list(agenda.todaysReplays)}};
}

}  // namespace tallowby::agenda

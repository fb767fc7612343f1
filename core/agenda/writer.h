// Writing the agenda records back as JSON, for the agenda dump.
#pragma once

#include <nlohmann/json.hpp>

#include "core/agenda/records.h"

namespace tallowby::agenda {

// The same keys and JSON types as the service's answer; absent optional fields are null and
// instants are RFC 3339 in UTC with Z (`format_rfc3339_utc`). nlohmann::json keeps members ordered
// by key.
nlohmann::json to_json(const AgendaArtist& artist);
nlohmann::json to_json(const AgendaLiveSession& session);
nlohmann::json to_json(const AgendaEvent& event);
nlohmann::json to_json(const AgendaReplay& replay);
nlohmann::json to_json(const DesktopAgenda& agenda);

}  // namespace tallowby::agenda

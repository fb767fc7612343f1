// The agenda query: which local day to ask the service about, and the request URL.
#pragma once

#include <string>
#include <string_view>

#include "core/agenda/instant.h"
#include "core/agenda/records.h"
#include "core/agenda/time_zone.h"
#include "core/result.h"
#include "core/url/url.h"

namespace tallowby::agenda {

inline constexpr std::string_view agenda_query_path = "/trpc/user.desktopAgenda.get";

// Today and tomorrow as the local midnights of `zone`; the two may carry different offsets when a
// daylight-saving change falls between them.
Result<AgendaInput> agenda_input(Instant now, TimeZone zone);

// {"json":{"dayEnd":"…","dayStart":"…","horizonDays":7}}, compact, members in this order.
std::string agenda_input_json(const AgendaInput& input);

// The absolute URL of the agenda query: "/trpc/user.desktopAgenda.get" resolved against `origin`
// (its path, query and fragment replaced), with the one query parameter `input` holding
// `agenda_input_json`, form-urlencoded.
Result<std::string> agenda_query_url(const url::Url& origin, Instant now, TimeZone zone);

}  // namespace tallowby::agenda

// One agenda request with the user's web session.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/agenda/answer.h"
#include "core/agenda/instant.h"
#include "core/agenda/time_zone.h"
#include "core/url/url.h"
#include "desktop/platform/services.h"

namespace tallowby::desktop::tray {

inline constexpr std::chrono::seconds agenda_request_timeout{20};

// One agenda request; blocking, for a worker thread. Without a session nothing is sent and the
// user is signed out.
agenda::AgendaFetch fetch_agenda(platform::HttpClient& http, const url::Url& origin,
                                 const std::optional<std::string>& session, agenda::Instant now,
                                 agenda::TimeZone zone);

}  // namespace tallowby::desktop::tray

// One agenda request with the user's web session.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/agenda/answer.h"
#include "core/agenda/instant.h"
#include "core/agenda/time_zone.h"
#include "core/url/url.h"
#include "desktop/platform/services.h"

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::tray {

inline constexpr std::chrono::seconds agenda_request_timeout{20};
inline constexpr std::chrono::seconds session_read_timeout{5};

// The session token: the override, else the "session" cookie of the service's host from the web
// views' cookie store (read on the main thread, waited for at most 5 s). `done` runs on a worker
// or the main thread, exactly once.
void session_id(Shell& shell, std::function<void(std::optional<std::string>)> done);

// One agenda request; blocking, for a worker thread. Without a session nothing is sent and the
// user is signed out.
agenda::AgendaFetch fetch_agenda(platform::HttpClient& http, const url::Url& origin,
                                 const std::optional<std::string>& session, agenda::Instant now,
                                 agenda::TimeZone zone);

}  // namespace tallowby::desktop::tray

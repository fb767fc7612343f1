// The agenda dump: one agenda request and what the menu-bar item would show, as a JSON document
// on the standard output, for diagnosing the menu-bar item without one.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "core/agenda/instant.h"
#include "core/agenda/time_zone.h"
#include "core/url/url.h"
#include "desktop/platform/services.h"

namespace tallowby::desktop::tray {

// Writes the document to `out` and returns 0, or writes "agenda dump failed: {message}" to `err`
// and returns 1.
int dump(platform::HttpClient& http, const url::Url& origin, const std::optional<std::string>& session,
         agenda::Instant now, agenda::TimeZone zone, bool icon_loads, std::ostream& out, std::ostream& err);

}  // namespace tallowby::desktop::tray

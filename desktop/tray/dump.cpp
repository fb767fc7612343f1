/*
 * Runs one blocking agenda fetch and prints its outcome as text; only a fetch error gives exit
 * code 1.
 */
#include "desktop/tray/dump.h"

#include "core/agenda/dump.h"
#include "desktop/tray/fetch.h"

namespace tallowby::desktop::tray {

int dump(platform::HttpClient& http, const url::Url& origin, const std::optional<std::string>& session,
         agenda::Instant now, agenda::TimeZone zone, bool icon_loads, std::ostream& out, std::ostream& err) {
  const auto fetched = fetch_agenda(http, origin, session, now, zone);
  if (!fetched) {
    err << "agenda dump failed: " << fetched.error() << '\n' << std::flush;
    return 1;
  }
  // Null when the fetch brought no agenda, as when signed out; that still prints a document and
  // returns 0.
  const auto* agenda = fetched->agenda ? &*fetched->agenda : nullptr;
  out << agenda::agenda_dump(fetched->status, agenda, now, zone, icon_loads) << std::flush;
  return 0;
}

}  // namespace tallowby::desktop::tray

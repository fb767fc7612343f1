/*
 * Makes one authorized agenda request and hands the answer to the agenda reader. Failures to build
 * the URL or reach the server come back as errors, and an HTTP status goes to the reader with the
 * body.
 */
#include "desktop/tray/fetch.h"

#include "core/agenda/query.h"

namespace tallowby::desktop::tray {

agenda::AgendaFetch fetch_agenda(platform::HttpClient& http, const url::Url& origin,
                                 const std::optional<std::string>& session, agenda::Instant now,
                                 agenda::TimeZone zone) {
  // This is a successful outcome without an agenda, so storing it clears the agenda on show,
  // whereas an error leaves the old one in place.
  if (!session) return agenda::FetchedAgenda{agenda::AgendaStatus::SignedOut, std::nullopt};
  const auto url = agenda::agenda_query_url(origin, now, zone);
  if (!url) return Error{url.error()};
  const platform::HttpHeaders headers = {{"Authorization", "Bearer " + *session}, {"Accept", "application/json"}};
  const auto response = http.get(url.value(), headers, agenda_request_timeout);
  if (!response) return Error{response.error()};
  return agenda::read_agenda_answer(response->status, response->body);
}

}  // namespace tallowby::desktop::tray

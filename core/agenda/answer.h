// What one agenda request learned: the outcome of the service's answer, by status and body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/agenda/records.h"
#include "core/result.h"

namespace tallowby::agenda {

// A successful fetch: signed out (no agenda) or an agenda read.
struct FetchedAgenda {
  AgendaStatus status = AgendaStatus::SignedOut;
  std::optional<DesktopAgenda> agenda;
  bool operator==(const FetchedAgenda&) const = default;
};

// A failure carries the message the log and the dump show.
using AgendaFetch = Result<FetchedAgenda>;

// The standard reason phrase of an HTTP status code (RFC 9110 and the registry); empty when the
// code has none.
std::string_view reason_phrase(long status);

// 401 and 403 sign the user out; 2xx is read as the agenda; any other status is
// "agenda request failed: HTTP {code} {reason}".
AgendaFetch read_agenda_answer(long status, std::string_view body);

}  // namespace tallowby::agenda

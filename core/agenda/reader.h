// Reading the service's answer to the agenda query.
#pragma once

#include <string_view>

#include "core/agenda/records.h"
#include "core/result.h"

namespace tallowby::agenda {

inline constexpr std::string_view shape_error = "Unexpected agenda response shape";
inline constexpr std::string_view record_error_prefix = "Unexpected agenda response: ";
inline constexpr std::string_view not_json_error_prefix = "agenda response is not JSON: ";

// `body` is the response body as received. The agenda is "/result/data", or the member `json` of
// it when there is one. Errors:
// - "agenda response is not JSON: " and the syntax fault;
// - "Unexpected agenda response shape": no "/result/data", or no `upcoming` array in the agenda;
// - "Unexpected agenda response: " and the first fault of a record, such as
//   "missing field `adminUrl` in upcoming[2]" or "duplicate field `title` in upcoming[0]".
// Nothing is partially accepted: one unreadable record fails the whole answer.
Result<DesktopAgenda> parse_agenda_response(std::string_view body);

}  // namespace tallowby::agenda

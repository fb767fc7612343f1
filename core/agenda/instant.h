// Instants of the agenda: UTC date-times with nanosecond precision, their RFC 3339 text forms,
// and the whole-millisecond distances between them that the countdowns and reminders use.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

namespace tallowby::agenda {

using Instant = date::sys_time<std::chrono::nanoseconds>;

// Readable instants lie in the years 1678 to 2261: a day and a zone offset either side stay inside
// what a 64-bit count of nanoseconds can hold, so local dates and the next midnight never overflow.
inline constexpr int first_readable_year = 1678;
inline constexpr int last_readable_year = 2261;

// Reads an RFC 3339 date-time ("2025-01-15T18:00:00.5+01:00", "2025-01-15T17:00:00Z") as the UTC
// instant it names. Digits after the ninth fractional one are dropped. Nothing for any other text,
// for a leap second (:60) and for years outside the readable range.
std::optional<Instant> parse_rfc3339(std::string_view text);

// RFC 3339 in UTC with the suffix Z, fractional seconds only when not zero, with 3, 6 or 9
// digits as needed: "2025-01-15T17:00:00Z", "2025-01-15T17:00:00.250Z".
std::string format_rfc3339_utc(Instant instant);

// RFC 3339 in UTC with exactly three fractional digits (truncated) and the suffix Z.
std::string format_rfc3339_utc_millis(Instant instant);

// `later` minus `earlier` in whole milliseconds, truncated toward zero. Exact for any two instants.
std::int64_t whole_milliseconds_between(Instant earlier, Instant later);

}  // namespace tallowby::agenda

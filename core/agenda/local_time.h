// Local dates and wall-clock times of instants in a named time zone, and their texts.
// The zone is always an argument: the caller resolves the user's zone, the core never looks it up.
#pragma once

#include <chrono>
#include <string>

#include <date/date.h>

#include "core/agenda/instant.h"
#include "core/agenda/time_zone.h"
#include "core/result.h"

namespace tallowby::agenda {

// A local date-time: an instant and the zone's UTC offset at that instant.
struct LocalDateTime {
  Instant instant;
  std::chrono::seconds offset{0};

  date::local_time<std::chrono::nanoseconds> local() const;
  date::year_month_day date() const;
  bool operator==(const LocalDateTime&) const = default;
};

LocalDateTime in_zone(Instant instant, TimeZone zone);

// The first instant of the local calendar day `day`: the first of 00:00, 01:00, 02:00 and 03:00
// that exists in `zone`; a local time that occurs twice gives its earlier instant. Fails with
// "a local day has a first instant" when none of the four exists, which no real zone reaches.
Result<LocalDateTime> local_midnight(date::year_month_day day, TimeZone zone);

// "2025-01-15T00:00:00.000-05:00": local date and time, always three fractional digits
// (truncated), the offset always as sign, hours, colon and minutes ("+00:00" for UTC).
std::string to_offset_iso(const LocalDateTime& time);

// The local wall-clock time: "9:05 AM", "12:30 PM", "12:00 AM" at midnight.
std::string clock_time(Instant instant, TimeZone zone);

// "Today 9:05 AM", "Tomorrow 12:30 PM", or the abbreviated weekday of `start` ("Fri 8:00 PM"),
// also for days in the past; calendar days are those of `zone`.
std::string format_when(Instant start, Instant now, TimeZone zone);

}  // namespace tallowby::agenda

// The zone in which local dates and wall-clock times are read: a zone of the tz database, a POSIX
// TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"), or UTC, which needs no database, so that a system whose
// database lacks even "UTC" still has local time.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include <date/tz.h>

#include "core/agenda/instant.h"

namespace tallowby::agenda {

class TimeZone {
 public:
  // UTC, without the database.
  TimeZone() = default;
  // Implicit: every zone of the database is one. `zone` lives as long as the database, that is as
  // long as the process.
  TimeZone(const date::time_zone& zone) : zone_(&zone) {}
  static TimeZone utc() { return {}; }
  // The zone a POSIX TZ rule describes, read as the C library reads it (a rule that names a
  // daylight-saving time but not when it starts and ends takes the United States' dates, as the
  // C library's default does); nothing when `rule` is not one.
  static std::optional<TimeZone> from_posix_rule(std::string_view rule);

  // The zone's offset from UTC at `instant`.
  std::chrono::seconds offset_at(Instant instant) const;
  // What the local wall-clock time `local` is in this zone: one instant, none (skipped by a
  // change of offset) or two (repeated).
  date::local_info info(date::local_seconds local) const;
  // The database's name, the rule as given, or "UTC".
  std::string_view name() const;

  bool operator==(const TimeZone& other) const;

 private:
  struct PosixRule;
  const date::time_zone* zone_ = nullptr;
  std::shared_ptr<const PosixRule> rule_;
};

}  // namespace tallowby::agenda

// The zone in which local dates and wall-clock times are read: a zone of the tz database, or UTC,
// which needs no database, so that a system whose database lacks even "UTC" still has local time.
#pragma once

#include <chrono>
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

  // The zone's offset from UTC at `instant`.
  std::chrono::seconds offset_at(Instant instant) const;
  // What the local wall-clock time `local` is in this zone: one instant, none (skipped by a
  // change of offset) or two (repeated).
  date::local_info info(date::local_seconds local) const;
  // The database's name, or "UTC".
  std::string_view name() const;

  bool operator==(const TimeZone&) const = default;

 private:
  const date::time_zone* zone_ = nullptr;
};

}  // namespace tallowby::agenda

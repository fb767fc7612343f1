// The user's local time zone as POSIX defines it: the TZ variable when set, else the system's
// setting, read again at every call, since the system's zone can change while the application runs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "core/agenda/time_zone.h"
#include "core/config/config.h"
#include "desktop/platform/services.h"

namespace tallowby::desktop::platform {

// Where the zone is read from.
struct ZoneSettings {
  // The TZ variable, when set: fixed for the life of the process.
  std::optional<std::string> tz;
  // A symbolic link into the zoneinfo directory, whose target names the zone.
  std::filesystem::path localtime = "/etc/localtime";
  // One line naming the zone, where /etc/localtime is a copy rather than a link.
  std::filesystem::path timezone_file = "/etc/timezone";
};

// A zone of the tz database by name; nothing when the database has no such zone.
using ZoneLookup = std::function<const date::time_zone*(std::string_view name)>;
const date::time_zone* find_in_system_database(std::string_view name);

// TZ names a zone of the database ("Europe/Paris", ":Europe/Paris", or a path inside the zoneinfo
// directory), or else is a POSIX rule ("JST-9", "CET-1CEST,M3.5.0,M10.5.0/3"); an empty TZ or
// one that is neither means UTC, as the C library reads it. Without TZ: the zone
// the link or the file names, else UTC. UTC never needs the database.
agenda::TimeZone read_local_zone(const ZoneSettings& settings, const ZoneLookup& lookup);

class SystemTimeZone final : public LocalTimeZone {
 public:
  explicit SystemTimeZone(const config::Environment& env);
  agenda::TimeZone current() const override;

 private:
  ZoneSettings settings_;
};

}  // namespace tallowby::desktop::platform

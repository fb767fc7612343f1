// The user's local time zone as POSIX defines it: the TZ variable when set, else the system's.
#pragma once

#include <date/tz.h>

#include "core/config/config.h"

namespace tallowby::desktop::platform {

// TZ names a zone of the tz database ("Europe/Paris", ":Europe/Paris", or a path inside the
// system's zoneinfo directory); an empty or unknown TZ means UTC, as the C library reads it.
// Without TZ: the system's zone, or UTC when it cannot be determined.
const date::time_zone& local_zone(const config::Environment& env);

}  // namespace tallowby::desktop::platform

// Whether a login job of the Bridge runs a given program.
#pragma once

#include <string_view>

namespace tallowby::bridge {

// True when the first program argument of the launch-agent property list `text` is exactly
// `program` once its XML entities are unescaped.
bool login_job_runs(std::string_view text, std::string_view program);

}  // namespace tallowby::bridge

namespace tallowby::bridge {

// The file name of the systemd user unit that the Bridge installs as its own login job on Linux.
inline constexpr std::string_view login_job_unit = "app.tallowby.bridge.service";

// True when the first ExecStart= of the [Service] section of the systemd unit `text` runs exactly
// `program`: after the prefixes "-", "@", ":", "+" and "!" and with systemd's quoting and escapes
// undone ("%%" reads as "%").
bool unit_runs(std::string_view text, std::string_view program);

}  // namespace tallowby::bridge

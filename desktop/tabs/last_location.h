// The last-location file "last-url.json" in the data directory: {"url":"…"}, so that the next
// start resumes where the user left off.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::tabs {

inline constexpr std::string_view last_location_file = "last-url.json";

// Saves a first-party location; anything else is not saved. Failures are silent.
void remember_url(Shell& shell, std::string_view location);
// The front tab may show another location (a commit, another tab in front): it is saved once
// `location_save_delay` has passed without a further change, off the main thread, so that an
// abrupt end of the process (a display that goes away) loses nothing.
void front_location_changed(Shell& shell);
inline constexpr std::chrono::milliseconds location_save_delay{500};
// The saved location, or nothing when the file is missing, malformed or its "url" is no string.
std::optional<std::string> read_last_location(const std::filesystem::path& data_dir);

}  // namespace tallowby::desktop::tabs

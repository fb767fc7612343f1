// The keep-running setting: while the marker file "keep-running-after-quit" exists in the data
// directory, quitting closes the windows and leaves the application running with its menu-bar
// item.
#pragma once

#include <filesystem>
#include <string_view>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::keep_running {

inline constexpr std::string_view marker_file = "keep-running-after-quit";
// What the marker holds; never read back.
inline constexpr std::string_view marker_text = "Keep Running After Quitting Tallowby is on.\n";

bool is_on(const std::filesystem::path& data_dir);
// On writes the marker and, unless the application already starts at login, makes it do so (the
// application only stays useful across logins that way); off removes the marker and leaves the
// login item alone. Failures are silent: the setting reads as the file system says.
void set(Shell& shell, bool on);

}  // namespace tallowby::desktop::keep_running

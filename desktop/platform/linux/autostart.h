// Starting the application when the user logs in, through an XDG autostart entry: a desktop entry
// file in the user's autostart directory, which the session starts at login.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "desktop/platform/services.h"

namespace tallowby::desktop::platform::os {

// $XDG_CONFIG_HOME/autostart, else $HOME/.config/autostart; an empty or relative value counts as
// unset. Empty when neither is usable.
std::filesystem::path autostart_dir(const std::map<std::string, std::string>& environment);
// The same for this process's environment.
std::filesystem::path autostart_dir_of_process();

// The entry's Exec value: `executable --hidden`, quoted and escaped so that a desktop entry reader
// passes the path back unchanged whatever characters it holds.
std::string desktop_entry_exec(const std::filesystem::path& executable);

class AutostartLoginItem final : public LoginItem {
 public:
  AutostartLoginItem(std::filesystem::path dir, std::string file_name, std::filesystem::path executable,
                     std::string app_name);

  // On while the entry exists and the user has not turned it off in their session's settings
  // (which mark the entry Hidden=true, or X-GNOME-Autostart-enabled=false).
  Result<bool> is_enabled() override;
  // Writes a fresh entry, replacing any earlier one, including one the user turned off.
  std::optional<std::string> enable() override;
  std::optional<std::string> disable() override;

 private:
  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::filesystem::path executable_;
  std::string app_name_;
};

}  // namespace tallowby::desktop::platform::os

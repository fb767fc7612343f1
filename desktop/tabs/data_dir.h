// Where the shell keeps its own files: the user's override, else the per-user application data
// directory named after the application, found through XDG_DATA_HOME, HOME or, when neither is
// usable, the home the password database gives; else a fresh private directory, never a shared one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/config/config.h"

namespace tallowby::desktop::tabs {

struct DataDirSources {
  std::optional<std::string> user_data;      // the configuration's override
  std::optional<std::string> xdg_data_home;  // $XDG_DATA_HOME
  std::optional<std::string> home;           // $HOME
  std::optional<std::string> account_home;   // the password database's home of this user
};

// Empty or relative XDG_DATA_HOME and HOME count as unset, as the XDG base directory rules say, and
// so does a relative account home. Without any source the result is empty.
std::filesystem::path resolve_data_dir(const DataDirSources& sources);
// The sources as the running process sees them.
std::filesystem::path data_dir_for(const config::ShellConfig& config);

}  // namespace tallowby::desktop::tabs

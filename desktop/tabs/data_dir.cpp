#include "desktop/tabs/data_dir.h"

#include <cstdlib>

#include "core/build_config.h"
#include "desktop/platform/files.h"

namespace tallowby::desktop::tabs {
namespace {

std::optional<std::filesystem::path> absolute_path(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::filesystem::path path(*text);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::filesystem::path resolve_data_dir(const DataDirSources& sources) {
  if (sources.user_data && !sources.user_data->empty()) return *sources.user_data;
  const std::filesystem::path app(build::bundle_id);
  if (auto data_home = absolute_path(sources.xdg_data_home)) return *data_home / app;
  if (auto home = absolute_path(sources.home)) return *home / ".local" / "share" / app;
  if (auto home = absolute_path(sources.account_home)) return *home / ".local" / "share" / app;
  return {};
}

std::filesystem::path data_dir_for(const config::ShellConfig& config) {
  auto dir = resolve_data_dir({config.user_data, environment("XDG_DATA_HOME"), environment("HOME"),
                               files::account_home()});
  if (dir.empty()) dir = files::fresh_private_directory().value_or(std::filesystem::path());
  return dir;
}

}  // namespace tallowby::desktop::tabs

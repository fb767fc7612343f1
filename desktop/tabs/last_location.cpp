#include "desktop/tabs/last_location.h"

#include <nlohmann/json.hpp>

#include "desktop/platform/files.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::tabs {

void remember_url(Shell& shell, std::string_view location) {
  if (!shell.config().policy.is_first_party(location)) return;
  const nlohmann::json content = {{"url", location}};
  std::string text;
  try {
    text = content.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // not valid UTF-8: nothing worth restoring
  }
  files::create_private_directory(shell.data_dir());
  files::write_atomically(shell.data_dir() / last_location_file, text);
}

std::optional<std::string> read_last_location(const std::filesystem::path& data_dir) {
  const auto text = files::read_text(data_dir / last_location_file);
  if (!text) return std::nullopt;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto url = json.find("url");
  if (url == json.end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

}  // namespace tallowby::desktop::tabs

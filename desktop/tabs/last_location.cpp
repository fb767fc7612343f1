#include "desktop/tabs/last_location.h"

#include "core/plan/last_location.h"
#include "desktop/platform/files.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::tabs {

void remember_url(Shell& shell, std::string_view location) {
  if (!shell.config().policy.is_first_party(location)) return;
  const auto text = plan::last_location_text(location);
  if (!text) return;  // not valid UTF-8: nothing worth restoring
  files::create_private_directory(shell.data_dir());
  files::write_atomically(shell.data_dir() / last_location_file, *text);
}

std::optional<std::string> read_last_location(const std::filesystem::path& data_dir) {
  const auto text = files::read_text(data_dir / last_location_file);
  if (!text) return std::nullopt;
  return plan::read_last_location(*text);
}

}  // namespace tallowby::desktop::tabs

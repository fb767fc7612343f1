#include "desktop/lifecycle/keep_running.h"

#include <system_error>

#include "desktop/platform/files.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::keep_running {

bool is_on(const std::filesystem::path& data_dir) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(data_dir / marker_file, ec));
}

void set(Shell& shell, bool on) {
  const auto marker = shell.data_dir() / marker_file;
  if (!on) {
    std::error_code ec;
    std::filesystem::remove(marker, ec);
    return;
  }
  // Each step goes on whatever the one before it did.
  if (!files::create_private_directory(shell.data_dir())) files::write_atomically(marker, marker_text);
  auto& login_item = shell.services().login_item;
  const auto enabled = login_item.is_enabled();
  if (!enabled.ok() || !enabled.value()) login_item.enable();
}

}  // namespace tallowby::desktop::keep_running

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

void front_location_changed(Shell& shell) {
  const auto change = ++shell.tabs()->location_changes;
  shell.runtime().after(location_save_delay, [&shell, change] {
    shell.runtime().post_to_main([&shell, change] {
      std::optional<std::string> url;
      {
        auto tabs = shell.tabs();
        if (tabs->location_changes != change) return;
        const auto* front = tabs->front();
        if (!front || front->url == tabs->saved_location) return;
        url = tabs->saved_location = front->url;
      }
      // One write at a time, in order: a later location is never overwritten by an earlier one.
      shell.runtime().spawn_serial([&shell, url = *url] {
        // A quit may have saved a newer location meanwhile.
        if (shell.tabs()->saved_location != url) return;
        remember_url(shell, url);
      });
    });
  });
}

std::optional<std::string> read_last_location(const std::filesystem::path& data_dir) {
  const auto text = files::read_text(data_dir / last_location_file);
  if (!text) return std::nullopt;
  return plan::read_last_location(*text);
}

}  // namespace tallowby::desktop::tabs

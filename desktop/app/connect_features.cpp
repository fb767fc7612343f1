#include "desktop/app/connect_features.h"

#include <utility>

#include "desktop/calls/call_window.h"
#include "desktop/lifecycle/quit.h"
#include "desktop/menus/actions.h"
#include "desktop/tabs/header.h"
#include "desktop/tray/tray.h"

namespace tallowby::desktop::app {

void connect_features(Shell& shell) {
  auto& hooks = shell.hooks();
  hooks.audio_sharing_changed = [&shell] {
    tabs::show_audio_sharing(shell);
    tray::render(shell);
    menus::sync_audio_items(shell);
  };
  hooks.bridge_changed = [&shell] { tray::render(shell); };
  hooks.updates_changed = [&shell] {
    menus::sync_update_row(shell);
    tray::render(shell);
  };
  hooks.page_loaded = [&shell] { tray::refresh_for_page_load(shell); };
  hooks.stayed_on_page = [&shell] { lifecycle::cancel_quit(shell); };
  hooks.last_tab_closed = [&shell] { lifecycle::last_window_closed(shell); };
  hooks.close_call_window = [&shell](std::function<void()> done) { calls::close_call_window(shell, std::move(done)); };
}

}  // namespace tallowby::desktop::app

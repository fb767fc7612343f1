#include "desktop/app/setup.h"

#include <chrono>

#include "desktop/bridge/host.h"
#include "desktop/menus/actions.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/header.h"
#include "desktop/tray/tray.h"
#include "desktop/updater/updater.h"

namespace tallowby::desktop::app {
namespace {

constexpr std::chrono::milliseconds header_refresh_period{400};

}  // namespace

std::optional<std::string> setup(Shell& shell) {
  // No windows yet: the application starts without a presence of its own until a tab is shown.
  shell.platform().set_regular_application(false);
  if (auto error = menus::install(shell)) return error;
  if (auto error = tray::install(shell)) return error;
  bridge::start_at_launch(shell);
  shell.runtime().every(header_refresh_period, [&shell] {
    shell.runtime().post_to_main([&shell] { tabs::refresh_headers(shell); });
  });
  updater::schedule(shell);
  if (!shell.config().hidden) tabs::show_window(shell, std::nullopt);
  return std::nullopt;
}

}  // namespace tallowby::desktop::app

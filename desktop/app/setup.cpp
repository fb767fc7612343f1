#include "desktop/app/setup.h"

#include <optional>
#include <string>

#include "desktop/bridge/host.h"
#include "desktop/menus/actions.h"
#include "desktop/platform/startup_trace.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/header.h"
#include "desktop/tray/tray.h"
#include "desktop/updater/updater.h"

namespace tallowby::desktop::app {
namespace {

// What the first window does not show, in the order it starts.
std::optional<std::string> start_the_rest(Shell& shell) {
  if (auto error = tray::install(shell)) return error;
  startup_trace::step("menu-bar item");
  bridge::start_at_launch(shell);
  startup_trace::step("bridge");
  tabs::start_header_refresher(shell);
  updater::schedule(shell);
  startup_trace::step("update schedule");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> setup(Shell& shell) {
  startup_trace::step("setup");
  // No windows yet: the application starts without a presence of its own until a tab is shown.
  shell.platform().set_regular_application(false);
  // The dump runs instead of the application and never gets here; a shell configured for it
  // installs nothing.
  if (shell.config().agenda_dump) return std::nullopt;
  // The tab window shows the application menu as its menu bar from its first frame.
  if (auto error = menus::install(shell)) return error;
  startup_trace::step("application menu");
  if (shell.config().hidden) return start_the_rest(shell);
  tabs::show_window(shell, std::nullopt);
  startup_trace::step("window built");
  std::string label;
  {
    auto tabs = shell.tabs();
    if (const auto* front = tabs->front()) label = front->label;
  }
  shell.platform().after_first_page(label, [&shell] {
    if (auto error = start_the_rest(shell)) {
      shell.report("the Tallowby shell failed to start: " + *error);
      shell.platform().quit(1);
    }
  });
  return std::nullopt;
}

}  // namespace tallowby::desktop::app

#include "desktop/bridge/set_up.h"

#include <string>
#include <utility>

#include "core/bridge/last_lines.h"
#include "desktop/bridge/host.h"
#include "desktop/lifecycle/keep_running.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::bridge {
namespace {

namespace fs = std::filesystem;
namespace core = ::tallowby::bridge;

// What a failed command said last: its last three non-blank lines of output.
std::string failure_lines(const platform::CommandOutput& output) {
  return core::last_lines(valid_utf8(output.standard_output) + "\n" + valid_utf8(output.standard_error), 3);
}

}  // namespace

void take_back_from_login_job(Shell& shell, const fs::path& executable) {
  run_bridge(shell, executable, {"uninstall"}, [&shell](Result<platform::CommandOutput> outcome) {
    if (!outcome) {
      tell(shell, std::string(take_back_failed_title), outcome.error());
    } else if (!outcome->success) {
      tell(shell, std::string(take_back_failed_title), failure_lines(*outcome));
    } else {
      keep_running::set(shell, true);
    }
    shell.bridge()->state.reset();
    start(shell);
  });
}

void walk_through_permissions(Shell& shell) {
  const auto executable = bridge_executable(shell);
  if (!executable) return;
  run_bridge(shell, *executable, {"permissions"}, [&shell](Result<platform::CommandOutput>) { rerender(shell); });
}

}  // namespace tallowby::desktop::bridge

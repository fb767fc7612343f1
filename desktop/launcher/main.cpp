// The `tallowby` program. A start while an instance runs only asks that instance to show a window
// (or, hidden, nothing) and ends, linked against nothing heavier than GIO; every other start
// loads the shell module and runs it, and the shell's own GApplication keeps deciding which of two
// racing first starts becomes the one instance.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/build_config.h"
#include "core/config/command_line.h"
#include "desktop/launcher/hand_over.h"
#include "desktop/launcher/shell_module.h"

namespace {

// Only a plain start is handed over here; --help, --version, a refused option and the agenda dump
// are the shell's to answer.
bool plain_start(const std::vector<std::string>& args) {
  const std::vector<std::string> after_program(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (tallowby::config::decide_start(after_program).action != tallowby::config::StartAction::run) return false;
  const char* dump = std::getenv("TALLOWBY_DESKTOP_AGENDA_DUMP");
  return !(dump && std::string_view(dump) == "1");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (plain_start(args)) {
    const auto kept = tallowby::config::application_arguments(args);
    const bool hidden = kept.size() > 1 && kept.back() == "--hidden";
    if (tallowby::launcher::hand_over(tallowby::build::bundle_id, hidden) == tallowby::launcher::HandOver::done) {
      return 0;
    }
  }
  return tallowby::launcher::run_shell_module(argc, argv);
}

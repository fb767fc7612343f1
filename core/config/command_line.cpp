#include "core/config/command_line.h"

#include <algorithm>
#include <string_view>

#include "core/build_config.h"

namespace tallowby::config {
namespace {

constexpr std::string_view program = "tallowby";
constexpr std::string_view hidden_option = "--hidden";

StartDecision refuse_option(std::string_view option) {
  std::string text;
  text.append(program).append(": unknown option '").append(option).append("'\n");
  text.append("Try '").append(program).append(" --help'.\n");
  return {StartAction::refuse, std::move(text), usage_exit_status};
}

}  // namespace

StartDecision decide_start(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--") break;
    if (arg == "--help") return {StartAction::print, help_text(), 0};
    if (arg == "--version") return {StartAction::print, version_text(), 0, true};
    if (arg == hidden_option) continue;
    if (arg.starts_with('-')) return refuse_option(arg);
  }
  return {};
}

std::vector<std::string> application_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> kept;
  if (argv.empty()) return kept;
  kept.push_back(argv.front());
  if (std::find(argv.begin() + 1, argv.end(), hidden_option) != argv.end()) kept.emplace_back(hidden_option);
  return kept;
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& argv, bool show_window) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0 && show_window && argv[i] == hidden_option) continue;
    kept.push_back(argv[i]);
  }
  return kept;
}

std::string version_text() {
  std::string text;
  text.append(build::product_name).append(" ").append(build::version).append("\n");
  return text;
}

std::string help_text() {
  constexpr std::string_view indent = "\n                                ";
  std::string text;
  text.append("Usage: ").append(program).append(" [--hidden]\n");
  text.append("       ").append(program).append(" --version | --help\n\n");
  text.append("The ").append(build::product_name).append(
      " desktop shell: the service's pages in windows of their own, and the\n"
      "agenda in the panel. Starting it again while it runs shows a window of the\n"
      "running one.\n\n");
  text.append(
      "Options:\n"
      "  --hidden     start without opening a window (a later start opens one)\n"
      "  --version    print the version and exit\n"
      "  --help       print this help and exit\n\n");
  text.append("Environment:\n");
  text.append("  TALLOWBY_DESKTOP_URL          the service's origin")
      .append(indent).append("(default ").append(build::service_origin).append(")\n");
  text.append("  TALLOWBY_DESKTOP_SESSION      a session token for the agenda, used instead of")
      .append(indent).append("the signed-in session\n");
  text.append("  TALLOWBY_DESKTOP_UPDATE_FEED  the update feed's URL")
      .append(indent).append("(default ").append(build::update_feed).append(")\n");
  text.append("  TALLOWBY_DESKTOP_USER_DATA    the directory of the shell's own files")
      .append(indent).append("(default $XDG_DATA_HOME/").append(build::bundle_id).append(")\n");
  text.append("  TALLOWBY_DESKTOP_AGENDA_DUMP  1: print the agenda as JSON and exit, without")
      .append(indent).append("a window\n");
  return text;
}

}  // namespace tallowby::config

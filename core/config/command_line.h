// What the command line asks for before the application starts: run it, or print a text and end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallowby::config {

enum class StartAction : std::uint8_t { run, print, refuse };

struct StartDecision {
  StartAction action = StartAction::run;
  std::string text;     // print: for the standard output; refuse: for the standard error
  int exit_status = 0;  // print: 0; refuse: 2; run: unused
  // print: the text is the version's, to which the program adds its web engine's line.
  bool version = false;
};

inline constexpr int usage_exit_status = 2;

// `args` are the arguments after the program path. Options are read in order and the first of
// --help, --version or an unknown option decides; "--" ends the options. Arguments that are not
// options (a launcher's file or URL) are accepted and opened nowhere.
StartDecision decide_start(const std::vector<std::string>& args);

// The arguments handed on to the application's own option parser: the program path, and
// "--hidden" when any argument asks for it. Nothing else reaches it, since the application opens
// nothing named on the command line.
std::vector<std::string> application_arguments(const std::vector<std::string>& argv);
// The arguments a restart starts the executable with: `argv`, without "--hidden" when a window
// was shown at the time of the restart, so that the new process shows one too.
std::vector<std::string> restart_arguments(const std::vector<std::string>& argv, bool show_window);

std::string version_text();
std::string help_text();

}  // namespace tallowby::config

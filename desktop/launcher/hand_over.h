// A start while the application already runs: the running instance is asked to show a window, as
// GApplication's own remote activation asks it, without loading the toolkit or the shell.
#pragma once

#include <string_view>

namespace tallowby::launcher {

enum class HandOver {
  done,     // the running instance was asked to show a window, or nothing was asked (hidden)
  not_done  // no instance answered: this process starts the shell, which decides again
};

// `hidden`: a start that opens nothing, so a running instance is left as it is.
HandOver hand_over(std::string_view app_id, bool hidden);

}  // namespace tallowby::launcher

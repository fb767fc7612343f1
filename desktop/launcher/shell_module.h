// The shell itself, a module in the resource directory (desktop/shell_module.cpp), loaded and run
// in this process when no running instance took the start over.
#pragma once

namespace tallowby::launcher {

// Returns the shell's exit status, or 1 with a message when the module cannot be loaded.
int run_shell_module(int argc, char** argv);

}  // namespace tallowby::launcher

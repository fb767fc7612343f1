// The shell as a module: its one exported symbol is what the `tallowby` program calls
// (desktop/launcher/shell_module.cpp) when no running instance took the start over.
#include "desktop/app/run.h"

extern "C" __attribute__((visibility("default"))) int tallowby_shell_main(int argc, char** argv) {
  return tallowby::desktop::run(argc, argv);
}

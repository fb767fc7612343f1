#include "desktop/updater/updater.h"

#include "desktop/state/shell.h"

namespace tallowby::desktop::updater {

void check_now(Shell& shell) { shell.report("updates: checking for updates is not available in this build"); }

}  // namespace tallowby::desktop::updater

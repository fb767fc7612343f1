// Where the features meet: what a change in one shows or starts in another, wired once through
// the shell's hooks, so that no feature includes one beside or above it.
#pragma once

#include "desktop/state/shell.h"

namespace tallowby::desktop::app {

// Fills in every hook of `shell`; before the event loop runs.
void connect_features(Shell& shell);

}  // namespace tallowby::desktop::app

// Self-updates: the check the menus start by hand.
#pragma once

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::updater {

// Starts an update check on the runtime and returns at once. Checking against the update feed is
// not part of this build yet: the update row keeps offering "Check for Updates…".
void check_now(Shell& shell);

}  // namespace tallowby::desktop::updater

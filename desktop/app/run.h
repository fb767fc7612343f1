// The application's entry: reads the configuration, assembles the platform, the runtime and the
// shell on a GtkApplication, and runs the event loop until the application ends.
#pragma once

namespace tallowby::desktop {

// Returns the process's exit status. A second start while one is running hands over to the
// running instance (which shows a window) and returns at once.
int run(int argc, char** argv);

}  // namespace tallowby::desktop

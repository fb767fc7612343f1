// Queues work for the GTK main loop. The task always runs later, from the loop, never inside the
// call that queued it, even when that call is made on the main thread: callers may hold locks or
// be in the middle of an engine callback.
#pragma once

#include <functional>

namespace tallowby::desktop::platform::gtk {

// Safe from any thread. A task that throws is reported on standard error and dropped.
void queue_on_main_loop(std::function<void()> task);

}  // namespace tallowby::desktop::platform::gtk

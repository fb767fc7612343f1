// A main-frame load that never commits (a server that accepts and never answers) would leave a
// page empty for ever: past `load_timeout` it gives way to the offline page, whose Retry loads it
// again.
#pragma once

#include <chrono>
#include <string>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::navigation {

inline constexpr std::chrono::seconds load_timeout{30};

// The main frame of `view` started loading `url`.
void load_started(Shell& shell, const std::string& view, const std::string& url);
// Its load committed, failed, or the view is gone: the load is no longer waited for.
void load_settled(Shell& shell, const std::string& view);

}  // namespace tallowby::desktop::navigation

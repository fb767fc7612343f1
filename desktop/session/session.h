// The user's web session with the service: the token the agenda, the pairing calls and the call
// window are given.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::session {

inline constexpr std::chrono::seconds session_read_timeout{5};

// The session token: the override, else the "session" cookie of the service's host from the web
// views' cookie store (read on the main thread, waited for at most 5 s). `done` runs on a worker
// or the main thread, exactly once.
void session_id(Shell& shell, std::function<void(std::optional<std::string>)> done);

}  // namespace tallowby::desktop::session

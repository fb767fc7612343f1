// The Bridge supervisor's state: what the tray shows, the child this application runs, and the
// generation that tells a late exit report of an earlier child from the current one.
#pragma once

#include <cstdint>
#include <optional>

#include "core/bridge/hosted_bridge.h"

namespace tallowby::desktop::state {

struct BridgeHost {
  // Nothing while not yet known.
  std::optional<bridge::HostedBridge> state;
  // The child this application started and has not yet seen exit.
  std::optional<std::uint32_t> child;
  // Counts the children started; an exit report carries the number of its child.
  std::uint64_t generation = 0;
  // The log's length when the current child started: what an earlier run wrote is not its.
  std::uintmax_t log_start = 0;
  // The child the user's pause sent SIGTERM to; a resume before it has ended finds it still
  // running, so its end starts the next one.
  std::optional<std::uint64_t> paused_generation;
  // A start is deciding or spawning; a start asked for meanwhile runs again after it, so two
  // starts never spawn two children.
  bool starting = false;
  bool start_again = false;
  // The application is ending: exits of the child change nothing any more.
  bool stopping = false;
};

}  // namespace tallowby::desktop::state

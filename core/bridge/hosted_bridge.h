// What the application knows about the Bridge, as the tray menu shows it.
#pragma once

#include <string>
#include <variant>

namespace tallowby::bridge {

// This build has no usable Bridge executable.
struct Unavailable {
  bool operator==(const Unavailable&) const = default;
};
// There is no usable configuration file.
struct NotSetUp {
  bool operator==(const NotSetUp&) const = default;
};
// The set-up flow is running.
struct Connecting {
  bool operator==(const Connecting&) const = default;
};
// This application's Bridge child process runs.
struct Running {
  bool operator==(const Running&) const = default;
};
// The user paused the Bridge from the tray menu.
struct Paused {
  bool operator==(const Paused&) const = default;
};
// A Bridge this application did not start runs: a background service, or else a terminal.
struct Elsewhere {
  bool service = false;
  bool operator==(const Elsewhere&) const = default;
};
// A login job runs this application's own Bridge executable and is being taken back.
struct Moving {
  bool operator==(const Moving&) const = default;
};
// The child stopped; the message is shown in the menu.
struct Stopped {
  std::string message;
  bool operator==(const Stopped&) const = default;
};

// The alternatives keep this order: the menu builder and the supervisor rely on it.
using HostedBridge = std::variant<Unavailable, NotSetUp, Connecting, Running, Paused, Elsewhere, Moving, Stopped>;

}  // namespace tallowby::bridge

// Child processes and the process's own environment, for the Bridge: a long-running child watched
// by a waiter of its own, one-shot commands whose output is captured, and signals to other
// processes. Every call is safe from any thread; `run` blocks until the command ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tallowby::desktop::platform {

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program's own name
  EnvironmentAdditions environment;    // set on top of this process's environment
  // Standard output and error are appended to this file (created 0666 before the umask); the
  // null device when absent or when it cannot be opened. Standard input is the null device.
  std::optional<std::filesystem::path> output_log;
  // Descriptors of this process handed to a long-running child as its descriptors 3, 4, … in
  // this order; it gets no other.
  std::vector<int> descriptors;
};

// How a child ended, as its waiter saw it.
struct ChildExit {
  bool waited = false;  // the wait itself succeeded
  bool normal = false;  // it exited rather than being killed by a signal
  int code = 0;         // its exit status, 0 to 255, when `normal`
};

// The outcome of a one-shot command that ran to its end.
struct CommandOutput {
  std::string standard_output;
  std::string standard_error;
  bool success = false;    // exited normally with status 0
  int code = 0;            // the exit status, or the signal's number when killed by one
  bool timed_out = false;  // killed for running past its time limit
};

class Processes {
 public:
  using ExitHandler = std::function<void(ChildExit)>;

  virtual ~Processes() = default;

  // A variable of this process's environment; nothing when unset.
  virtual std::optional<std::string> environment_variable(const std::string& name) const = 0;
  // Whether this process runs as root.
  virtual bool privileged() const = 0;
  // Where the files that ship with the application (the Bridge executable) are.
  virtual std::filesystem::path resource_dir() const = 0;

  // Starts a child in a process group of its own, so that a signal the terminal sends to this
  // application's group does not reach it twice. `on_exit` is called once, from a thread of its
  // own, when the child has ended and before it is reaped: until the handler returns, its process
  // id names it and no other process. The error is the system's text for a failed start.
  virtual Result<std::uint32_t> start_child(const ChildSpec& spec, ExitHandler on_exit) = 0;
  // Runs a command to its end, in a process group of its own, with standard input from the null
  // device and both outputs captured. Past `time_limit` the whole group is killed and the output
  // is `timed_out`. The error is the system's text for a failed start.
  virtual Result<CommandOutput> run(const ChildSpec& spec, std::chrono::milliseconds time_limit) = 0;
  // The application ends: kills the group of every command running now, whose `run` then returns
  // at once, and refuses every later one. A quit never waits on a command.
  virtual void end_commands() = 0;
  // Whether a signal can be sent to `pid` (signal 0).
  virtual bool alive(std::int32_t pid) = 0;
  // Sends SIGTERM; failures are ignored.
  virtual void terminate(std::int32_t pid) = 0;
  // Sends SIGKILL to every process of the group that child `pid` leads (each child leads its own).
  virtual void kill_group(std::int32_t pid) = 0;
  // The executable the process runs, or nothing when the system does not tell.
  virtual std::optional<std::string> executable_of(std::int32_t pid) = 0;
};

}  // namespace tallowby::desktop::platform

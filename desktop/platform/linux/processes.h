// Child processes on Linux: posix_spawn with a process group of its own, one waiter thread per
// long-running child, /proc/{pid}/exe for another process's executable.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/config/config.h"
#include "desktop/platform/processes.h"

namespace tallowby::desktop::platform::os {

class LinuxProcesses final : public Processes {
 public:
  // `environment` is the one this process started with; `resource_dir` where the Bridge ships.
  LinuxProcesses(config::Environment environment, std::filesystem::path resource_dir);
  ~LinuxProcesses() override;

  std::optional<std::string> environment_variable(const std::string& name) const override;
  std::filesystem::path resource_dir() const override { return resource_dir_; }
  bool privileged() const override;
  Result<std::uint32_t> start_child(const ChildSpec& spec, ExitHandler on_exit) override;
  Result<CommandOutput> run(const ChildSpec& spec, std::chrono::milliseconds time_limit) override;
  void end_commands() override;
  bool alive(std::int32_t pid) override;
  void terminate(std::int32_t pid) override;
  std::optional<std::string> executable_of(std::int32_t pid) override;
  void kill_group(std::int32_t pid) override;

  // From now on exit handlers are no longer called; returns once none runs. Called before what
  // the handlers refer to goes away. Children keep running and are still reaped.
  void detach();

 private:
  const config::Environment environment_;
  const std::filesystem::path resource_dir_;
  struct Handlers;
  std::shared_ptr<Handlers> handlers_;
  struct Commands;
  std::unique_ptr<Commands> commands_;
};

}  // namespace tallowby::desktop::platform::os

// Child processes under the test's control: a started child runs until the test ends it, one-shot
// commands answer what the test scripted, and every call is recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "desktop/platform/processes.h"

namespace tallowby::desktop::testing {

class FakeProcesses final : public platform::Processes {
 public:
  struct Child {
    std::uint32_t pid = 0;
    platform::ChildSpec spec;
    ExitHandler on_exit;
    bool ended = false;
    std::vector<int> descriptors;  // the child's 3, 4, …: duplicates the test closes
  };

  std::map<std::string, std::string, std::less<>> environment;
  std::filesystem::path resources;
  bool root = false;
  // The next start fails with this text while set.
  std::optional<std::string> start_error;
  std::vector<Child> children;
  // One-shot commands: answers by first argument, in order, the last one repeating.
  std::map<std::string, std::deque<Result<platform::CommandOutput>>> answers;
  std::vector<platform::ChildSpec> commands;
  std::vector<std::chrono::milliseconds> time_limits;
  // Commands, by first argument, that hang until end_commands(); then they end killed.
  std::set<std::string> hung;
  // Processes that are alive, with the executable each runs; signals sent, in order.
  std::map<std::int32_t, std::string> others;
  std::vector<std::int32_t> terminated, killed_groups;
  // Runs at the start of every start_child, as another thread would meanwhile.
  std::function<void()> before_start;
  // Runs at the start of every `alive`, outside the fake's lock.
  std::function<void()> during_alive;

  std::optional<std::string> environment_variable(const std::string& name) const override {
    std::lock_guard lock(mutex_);
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  }
  std::filesystem::path resource_dir() const override { return resources; }
  bool privileged() const override { return root; }

  Result<std::uint32_t> start_child(const platform::ChildSpec& spec, ExitHandler on_exit) override {
    if (before_start) before_start();
    std::lock_guard lock(mutex_);
    if (start_error) return Error{*start_error};
    const std::uint32_t pid = next_pid_++;
    children.push_back({pid, spec, std::move(on_exit), false, {}});
    // The caller closes its copies once the child has started: the test keeps its own to play it.
    for (const int descriptor : spec.descriptors) children.back().descriptors.push_back(::dup(descriptor));
    return pid;
  }

  Result<platform::CommandOutput> run(const platform::ChildSpec& spec, std::chrono::milliseconds time_limit) override {
    std::unique_lock lock(mutex_);
    if (commands_ended_) return Error{"the application is quitting"};
    commands.push_back(spec);
    time_limits.push_back(time_limit);
    const std::string command = spec.arguments.empty() ? std::string() : spec.arguments.front();
    if (hung.contains(command)) {
      ++hanging_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return commands_ended_; });
      --hanging_;
      return platform::CommandOutput{"", "", false, 9};
    }
    auto found = answers.find(command);
    if (found == answers.end() || found->second.empty()) return platform::CommandOutput{"", "", true, 0};
    auto next = found->second.front();
    if (found->second.size() > 1) found->second.pop_front();
    return next;
  }
  void end_commands() override {
    {
      std::lock_guard lock(mutex_);
      commands_ended_ = true;
    }
    changed_.notify_all();
  }
  // Waits, for at most ten seconds, until `count` commands hang at once; whether they did.
  bool wait_for_hanging(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return hanging_ >= count; });
  }
  std::size_t hanging() const {
    std::lock_guard lock(mutex_);
    return hanging_;
  }

  bool alive(std::int32_t pid) override {
    if (during_alive) during_alive();
    std::lock_guard lock(mutex_);
    if (others.contains(pid)) return true;
    for (const auto& child : children) {
      if (static_cast<std::int32_t>(child.pid) == pid && !child.ended) return true;
    }
    return false;
  }
  void terminate(std::int32_t pid) override {
    std::lock_guard lock(mutex_);
    terminated.push_back(pid);
  }
  void kill_group(std::int32_t pid) override {
    std::lock_guard lock(mutex_);
    killed_groups.push_back(pid);
  }
  std::optional<std::string> executable_of(std::int32_t pid) override {
    std::lock_guard lock(mutex_);
    const auto found = others.find(pid);
    if (found == others.end()) return std::nullopt;
    return found->second;
  }

  // The child ends as its waiter would report it; calls the exit handler on the test's thread.
  void end_child(std::size_t index, bool normal, int code) {
    ExitHandler handler;
    {
      std::lock_guard lock(mutex_);
      children.at(index).ended = true;
      handler = children.at(index).on_exit;
    }
    handler(platform::ChildExit{true, normal, code});
  }
  std::size_t running_children() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& child : children) count += child.ended ? 0 : 1;
    return count;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool commands_ended_ = false;
  std::size_t hanging_ = 0;
  std::uint32_t next_pid_ = 4000;
};

}  // namespace tallowby::desktop::testing

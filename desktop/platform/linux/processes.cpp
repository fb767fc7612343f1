#include "desktop/platform/linux/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/platform/linux/descriptor.h"

namespace tallowby::desktop::platform::os {

// Shared with every waiter thread, which may outlive this object.
struct LinuxProcesses::Handlers {
  std::mutex mutex;
  bool attached = true;
};

// The one-shot commands running now, by process id (each leads its group), and whether the
// application has ended them. An id stays here until just before it is reaped, so a kill through
// it never reaches a reused id.
struct LinuxProcesses::Commands {
  std::mutex mutex;
  std::set<pid_t> running;
  bool ended = false;
};

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The strings a spawned program gets: its argument vector and its environment, kept alive with
// the pointer arrays that posix_spawn reads.
class SpawnStrings {
 public:
  SpawnStrings(const ChildSpec& spec, const config::Environment& base) {
    arguments_.push_back(spec.program.string());
    for (const auto& argument : spec.arguments) arguments_.push_back(argument);
    config::Environment merged = base;
    for (const auto& [name, value] : spec.environment) merged[name] = value;
    for (const auto& [name, value] : merged) environment_.push_back(name + "=" + value);
    for (auto& text : arguments_) argv_.push_back(text.data());
    argv_.push_back(nullptr);
    for (auto& text : environment_) envp_.push_back(text.data());
    envp_.push_back(nullptr);
  }
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> arguments_, environment_;
  std::vector<char*> argv_, envp_;
};

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class Attributes {
 public:
  Attributes() {
    ::posix_spawnattr_init(&attributes_);
    // A group of its own: the terminal's Ctrl+C goes to the application's group only. The
    // default signal dispositions and an empty mask, whatever this process changed.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~Attributes() { ::posix_spawnattr_destroy(&attributes_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

Descriptor open_null() { return Descriptor(::open("/dev/null", O_RDWR | O_CLOEXEC)); }

// Both outputs appended to the log; the null device when it cannot be opened.
Descriptor open_log(const std::optional<std::filesystem::path>& log) {
  if (log) {
    Descriptor fd(::open(log->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd) return fd;
  }
  return open_null();
}

ChildExit exit_of(int status) {
  ChildExit exit;
  exit.waited = true;
  exit.normal = WIFEXITED(status);
  exit.code = exit.normal ? WEXITSTATUS(status) : 0;
  return exit;
}

// Starts the child with `input`, `output` and `error` as its standard descriptors, the
// descriptors it is handed after them, and nothing else this application holds open.
Result<pid_t> spawn(const ChildSpec& spec, const config::Environment& base, int input, int output, int error) {
  // Above every number the child's descriptors take, so that no dup2 below overwrites a source
  // that a later one still reads.
  const int first_free = 3 + static_cast<int>(spec.descriptors.size());
  std::vector<Descriptor> sources;
  for (const int fd : spec.descriptors) {
    sources.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, first_free));
    if (!sources.back()) return tallowby::Error{system_text(errno)};
  }
  FileActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), input, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), output, 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), error, 2);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    ::posix_spawn_file_actions_adddup2(actions.get(), sources[i].get(), 3 + static_cast<int>(i));
  }
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), first_free);
  Attributes attributes;
  SpawnStrings strings(spec, base);
  pid_t pid = 0;
  if (const int failure =
          ::posix_spawn(&pid, spec.program.c_str(), actions.get(), attributes.get(), strings.argv(), strings.envp());
      failure != 0) {
    return tallowby::Error{system_text(failure)};
  }
  return pid;
}

ChildExit wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return exit_of(status);
    if (errno != EINTR) return {};
  }
}

// Waits for the child's end but leaves it unreaped: until it is reaped its process id cannot be
// given to another process, so a signal sent meanwhile reaches the ended child or nobody.
ChildExit wait_unreaped(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
      ChildExit exit;
      exit.waited = true;
      exit.normal = info.si_code == CLD_EXITED;
      exit.code = exit.normal ? info.si_status : 0;
      return exit;
    }
    if (errno != EINTR) return {};
  }
}

}  // namespace

LinuxProcesses::LinuxProcesses(config::Environment environment, std::filesystem::path resource_dir)
    : environment_(std::move(environment)),
      resource_dir_(std::move(resource_dir)),
      handlers_(std::make_shared<Handlers>()),
      commands_(std::make_unique<Commands>()) {}

LinuxProcesses::~LinuxProcesses() { detach(); }

void LinuxProcesses::detach() {
  std::lock_guard lock(handlers_->mutex);
  handlers_->attached = false;
}

std::optional<std::string> LinuxProcesses::environment_variable(const std::string& name) const {
  const auto found = environment_.find(name);
  if (found == environment_.end()) return std::nullopt;
  return found->second;
}

Result<std::uint32_t> LinuxProcesses::start_child(const ChildSpec& spec, ExitHandler on_exit) {
  const Descriptor input = open_null();
  const Descriptor output = open_log(spec.output_log);
  if (!input || !output) return tallowby::Error{system_text(errno)};
  const Result<pid_t> spawned = spawn(spec, environment_, input.get(), output.get(), output.get());
  if (!spawned) return tallowby::Error{spawned.error()};
  const pid_t pid = *spawned;
  try {
    std::thread([pid, handlers = handlers_, on_exit = std::move(on_exit)] {
      // Reported before it is reaped: whoever signals the child stops doing so in the report.
      const ChildExit exit = wait_unreaped(pid);
      {
        std::lock_guard lock(handlers->mutex);
        if (handlers->attached) on_exit(exit);
      }
      wait_for(pid);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the waiter: the child runs unwatched, and is reaped by nobody until the end.
  }
  return static_cast<std::uint32_t>(pid);
}

Result<CommandOutput> LinuxProcesses::run(const ChildSpec& spec, std::chrono::milliseconds time_limit) {
  const Descriptor input = open_null();
  if (!input) return tallowby::Error{system_text(errno)};
  std::array<int, 2> out{-1, -1}, err{-1, -1};
  if (::pipe2(out.data(), O_CLOEXEC) != 0) return tallowby::Error{system_text(errno)};
  Descriptor out_read(out[0]), out_write(out[1]);
  if (::pipe2(err.data(), O_CLOEXEC) != 0) return tallowby::Error{system_text(errno)};
  Descriptor err_read(err[0]), err_write(err[1]);
  pid_t pid = 0;
  {
    std::lock_guard lock(commands_->mutex);
    if (commands_->ended) return tallowby::Error{"the application is quitting"};
    const Result<pid_t> spawned = spawn(spec, environment_, input.get(), out_write.get(), err_write.get());
    if (!spawned) return tallowby::Error{spawned.error()};
    pid = *spawned;
    commands_->running.insert(pid);
  }
  out_write.close();
  err_write.close();

  // The outputs are read until both close, the limit passes or the application ends; polled in
  // short slices so that an end is seen even while a process outside the group holds a pipe.
  constexpr auto slice = std::chrono::milliseconds(200);
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  CommandOutput result;
  std::array<pollfd, 2> fds{{{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&result.standard_output, &result.standard_error};
  int open = 2;
  bool killed = false;
  std::array<char, 8192> buffer{};
  while (open > 0) {
    const auto now = std::chrono::steady_clock::now();
    bool ended = false;
    {
      std::lock_guard lock(commands_->mutex);
      ended = commands_->ended;
    }
    if (now >= deadline || ended) {
      result.timed_out = !ended;
      ::kill(-pid, SIGKILL);
      killed = true;
      break;
    }
    const auto wait = std::min<std::chrono::milliseconds>(
        slice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  {
    std::lock_guard lock(commands_->mutex);
    commands_->running.erase(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return tallowby::Error{system_text(errno)};
  }
  result.success = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  return result;
}

void LinuxProcesses::end_commands() {
  std::lock_guard lock(commands_->mutex);
  commands_->ended = true;
  for (const pid_t pid : commands_->running) ::kill(-pid, SIGKILL);
}

bool LinuxProcesses::privileged() const { return ::geteuid() == 0; }

bool LinuxProcesses::alive(std::int32_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

void LinuxProcesses::terminate(std::int32_t pid) {
  if (pid > 0) ::kill(pid, SIGTERM);
}

void LinuxProcesses::kill_group(std::int32_t pid) {
  if (pid > 0) ::kill(-pid, SIGKILL);
}

std::optional<std::string> LinuxProcesses::executable_of(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace tallowby::desktop::platform::os

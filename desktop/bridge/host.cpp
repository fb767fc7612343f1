#include "desktop/bridge/host.h"

#include <fstream>
#include <future>
#include <memory>
#include <system_error>
#include <utility>

#include "core/bridge/bridge_program.h"
#include "core/bridge/exit_message.h"
#include "core/bridge/login_job.h"
#include "core/bridge/menu_rows.h"
#include "core/text/utf8.h"
#include "core/updates/install_root.h"
#include "desktop/bridge/set_up.h"
#include "desktop/platform/files.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::bridge {
namespace {

namespace fs = std::filesystem;
namespace core = ::tallowby::bridge;

// When set, this names the config file, its folder becomes the Bridge's home, and start_at_launch
// skips the login job.
constexpr std::string_view config_variable = "TALLOWBY_BRIDGE_CONFIG";
constexpr std::string_view host_variable = "TALLOWBY_BRIDGE_HOST";
constexpr std::string_view restarting_message = "Restarting the Bridge\u2026";
constexpr std::string_view stopped_message = "The Bridge stopped";

// A variable that is set but empty counts as unset, so callers fall through to their next choice.
std::optional<std::string> non_empty_variable(Shell& shell, std::string_view name) {
  auto value = shell.services().processes.environment_variable(std::string(name));
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<fs::path> in_home(Shell& shell, std::string_view name) {
  const auto home = bridge_home(shell);
  if (!home) return std::nullopt;
  return *home / name;
}

// The link itself is examined, not its target, so a dangling symlink still counts as a marker. The
// error code keeps a failed lookup from throwing.
bool marker_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The end of the log: at most its last `log_tail_bytes`, never the whole file.
std::optional<std::string> log_tail(const fs::path& log) {
  std::ifstream file(log, std::ios::binary);
  if (!file) return std::nullopt;
  file.seekg(0, std::ios::end);
  const auto size = static_cast<std::uintmax_t>(file.tellg());
  if (!file) return std::nullopt;
  // A log shorter than the limit is read from 0; the check also keeps the unsigned subtraction
  // from wrapping round.
  const std::uintmax_t from = size > log_tail_bytes ? size - log_tail_bytes : 0;
  file.seekg(static_cast<std::streamoff>(from));
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  // The log may have shrunk since its size was taken, so the buffer is cut to the bytes really
  // read.
  tail.resize(static_cast<std::size_t>(file.gcount()));
  return tail;
}

// A log that is missing or cannot be measured counts as 0 bytes, so everything a first run writes
// is taken as new.
std::uintmax_t log_length(Shell& shell) {
  const auto log = log_path(shell);
  std::error_code ec;
  const auto size = log ? fs::file_size(*log, ec) : 0;
  return ec ? 0 : size;
}

// The last line this run of the child wrote to the log, from `log_start` on; "The Bridge stopped"
// when it wrote nothing (a line of an earlier run would tell the wrong story).
std::string failure_message(Shell& shell, std::uintmax_t log_start) {
  const auto log = log_path(shell);
  if (!log) return std::string(stopped_message);
  auto tail = log_tail(*log);
  if (!tail) return std::string(stopped_message);
  const auto size = log_length(shell);
  if (size <= log_start) return std::string(stopped_message);
  // Drops what earlier runs wrote. With log_start 1000 and size 1300, this run wrote 300 bytes; a
  // tail of 800 loses its first 500. When the run wrote at least as much as the tail holds, the
  // tail stays whole.
  if (size - log_start < tail->size()) tail->erase(0, tail->size() - static_cast<std::size_t>(size - log_start));
  // The cut may fall inside a character; ill-formed bytes read as U+FFFD.
  return core::stopped_message_from_log(valid_utf8(*tail));
}

// Clears `starting` when a start ends, also by an exception, so that later starts still run.
class StartInProgress {
 public:
  explicit StartInProgress(Shell& shell) : shell_(shell) {}
  StartInProgress(const StartInProgress&) = delete;
  StartInProgress& operator=(const StartInProgress&) = delete;
  ~StartInProgress() {
    // After again() has returned false, another thread may already have begun its own start, so
    // the flag is left alone then.
    if (!done_) shell_.bridge()->starting = false;
  }
  // True when another start was asked for meanwhile and this one must decide again.
  bool again() {
    // One lock covers both the look at start_again and the clearing of starting. A request between
    // the two would otherwise set start_again with nobody left to act on it.
    auto host = shell_.bridge();
    if (host->start_again) {
      host->start_again = false;
      return true;
    }
    host->starting = false;
    done_ = true;
    return false;
  }

 private:
  Shell& shell_;
  bool done_ = false;
};

// Starts the child and records it, or ends it at once if it is no longer wanted. start_once calls
// this after its checks, and the starting flag keeps two spawns from overlapping.
void spawn_child(Shell& shell, const fs::path& executable) {
  platform::ChildSpec spec;
  spec.program = executable;
  spec.arguments = {"start"};
  spec.environment = {{std::string(host_variable), std::string(host_name)}};
  if (const auto home = bridge_home(shell)) {
    // create_directories gives a false value on success. Without the folder the child still
    // starts, but with no log file set.
    if (!files::create_directories(*home)) spec.output_log = *home / "bridge-app.log";
  }
  std::uint64_t generation = 0;
  // Measured before the child exists, so whatever it writes lies past this mark and
  // failure_message can tell it from older output.
  const auto log_start = log_length(shell);
  {
    auto host = shell.bridge();
    // Raised before the child starts, because the exit callback carries this number and exited
    // compares it with the current one.
    generation = ++host->generation;
    host->log_start = log_start;
  }
  // The waiter reports only once the child is recorded, so that a child that ends at once is
  // never recorded after its own exit.
  auto recorded = std::make_shared<std::promise<void>>();
  std::shared_future<void> ready = recorded->get_future().share();
  const auto started = shell.runtime().now();
  auto child = shell.services().processes.start_child(
      spec, [&shell, generation, started, ready](platform::ChildExit exit) {
        ready.wait();
        exited(shell, generation, shell.runtime().now() - started, exit.waited && exit.normal, exit.code);
      });
  if (!child) {
    // Every path out of here after the start attempt releases the promise, since a waiter would
    // otherwise block for good.
    recorded->set_value();
    set_state(shell, core::Stopped{"Could not start the Bridge: " + child.error()});
    return;
  }
  // A pause or the end of the shell that came while the child was starting missed it: it ends now,
  // and its exit report finds the pause or the end.
  bool unwanted = false;
  {
    auto host = shell.bridge();
    // A state not yet set is read as Unavailable, which simply means not paused.
    unwanted = host->stopping || std::holds_alternative<core::Paused>(host->state.value_or(core::Unavailable{}));
    if (!unwanted) {
      auto lifecycle = shell.lifecycle();
      unwanted = lifecycle->quitting && !lifecycle->stay_running;
    }
    if (unwanted) {
      // This child is never recorded, so a resume finds none running and spawns a new one itself;
      // exited has no restart to make up for.
      host->paused_generation.reset();
    } else {
      host->child = child.value();
      host->state = core::Running{};
    }
  }
  if (unwanted) shell.services().processes.terminate(static_cast<std::int32_t>(child.value()));
  recorded->set_value();
  if (!unwanted) rerender(shell);
}

// The order of the checks matters. The pause marker is a file, so a pause outlasts the
// application. Our own child is looked for before other_bridge, which would take a live Bridge
// with our host name for a leftover and terminate it.
void start_once(Shell& shell) {
  const auto executable = bridge_executable(shell);
  if (!executable) return set_state(shell, core::Unavailable{});
  if (!paired(shell)) return set_state(shell, core::NotSetUp{});
  if (const auto marker = pause_marker_path(shell); marker && marker_exists(*marker)) return set_state(shell, core::Paused{});
  if (shell.bridge()->child) return set_state(shell, core::Running{});
  if (auto other = other_bridge(shell)) return set_state(shell, std::move(*other));
  spawn_child(shell, *executable);
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto step = text::next_code_point(bytes, at);
    if (step.valid) {
      text.append(bytes.substr(at, step.length));
    } else {
      // One ill-formed step becomes one replacement character, and the loop moves on by that
      // step's length, so the length must never be 0.
      text.append(text::replacement_character);
    }
    at += step.length;
  }
  return text;
}

// With the config variable at /a/b/bridge.json the home is /a/b. A bare file name has no parent
// and gives no home at all, rather than falling back to HOME.
std::optional<fs::path> bridge_home(Shell& shell) {
  if (const auto config = non_empty_variable(shell, config_variable)) {
    const fs::path parent = fs::path(*config).parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
  }
  if (const auto home = non_empty_variable(shell, "HOME")) return fs::path(*home) / ".tallowby";
  return std::nullopt;
}

std::optional<fs::path> config_path(Shell& shell) {
  if (const auto config = non_empty_variable(shell, config_variable)) return fs::path(*config);
  return in_home(shell, "bridge.json");
}
std::optional<fs::path> status_path(Shell& shell) { return in_home(shell, "bridge-status.json"); }
std::optional<fs::path> log_path(Shell& shell) { return in_home(shell, "bridge-app.log"); }
std::optional<fs::path> pause_marker_path(Shell& shell) { return in_home(shell, "desktop-paused"); }

std::optional<fs::path> login_job_path(Shell& shell) {
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and the path under HOME is used.
  if (const auto config = non_empty_variable(shell, "XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute()) {
    return fs::path(*config) / "systemd/user" / core::login_job_unit;
  }
  if (const auto home = non_empty_variable(shell, "HOME")) return fs::path(*home) / ".config/systemd/user" / core::login_job_unit;
  return std::nullopt;
}

std::optional<nlohmann::json> read_json(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  const auto text = files::read_text(*path);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  // Parsing without exceptions marks bad JSON as discarded, so a half-written file reads the same
  // as a missing one.
  auto document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded()) return std::nullopt;
  return document;
}

std::optional<PairedComputer> paired(Shell& shell) {
  const auto document = read_json(config_path(shell));
  if (!document) return std::nullopt;
  return core::parse_bridge_config(*document);
}

std::optional<BridgeStatusFile> status_file(Shell& shell) {
  // The text form keeps the last of a repeated key, which a parsed document may not promise.
  const auto path = status_path(shell);
  if (!path) return std::nullopt;
  const auto text = files::read_text(*path);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return core::parse_bridge_status_text(*text);
}

std::optional<fs::path> bridge_executable(Shell& shell) {
  const fs::path path = shell.services().processes.resource_dir() / program_name;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // A file that is too small counts as no Bridge, and start_once then shows Unavailable.
  if (ec || size < smallest_executable) return std::nullopt;
  return path;
}

// Looks for a live Bridge that this shell did not just start. This is more than a query: one
// carrying our own host name may be terminated, and the empty result then lets the caller go on to
// spawn.
std::optional<HostedBridge> other_bridge(Shell& shell) {
  const auto status = status_file(shell);
  if (!status) return std::nullopt;
  const auto pid = core::signalable_pid(status->pid);
  auto& processes = shell.services().processes;
  // A status file can outlive its writer, so a dead or unusable process id means no other Bridge.
  if (!pid || !processes.alive(*pid)) return std::nullopt;
  if (status->host != host_name) return core::Elsewhere{status->service};
  // A child of an earlier run of this application that outlived it: end it, so that this run
  // starts its own. Only the Bridge is ever signalled, not whatever process reuses its id.
  // A Bridge whose program was replaced since it started (an update) still is one.
  const auto executable = processes.executable_of(*pid);
  if (executable && core::is_bridge_program(valid_utf8(updates::without_deleted_mark(*executable).string()),
                                            program_name)) {
    processes.terminate(*pid);
  }
  return std::nullopt;
}

void set_state(Shell& shell, std::optional<HostedBridge> state) {
  // The lock lasts for this statement alone, so callers must not hold shell.bridge() when they
  // call set_state.
  shell.bridge()->state = std::move(state);
  rerender(shell);
}

void rerender(Shell& shell) {
  shell.runtime().post_to_main([&shell] { state::notify(shell.hooks().bridge_changed); });
}

void start_at_launch(Shell& shell) {
  const auto executable = bridge_executable(shell);
  if (!executable || non_empty_variable(shell, config_variable)) return start(shell);
  const auto job = login_job_path(shell);
  const auto text = job ? files::read_text(*job) : std::nullopt;
  // The ordinary start is right unless the login job's unit runs this very executable. In that
  // case the state shows Moving while a background thread takes the Bridge back.
  if (!text || !core::unit_runs(*text, executable->string())) return start(shell);
  set_state(shell, core::Moving{});
  shell.runtime().spawn([&shell, executable = *executable] { take_back_from_login_job(shell, executable); });
}

// Requests made during a start are merged: three calls within one pass set start_again once and
// lead to one further pass, which reads the files afresh. After stop, a start does nothing.
void start(Shell& shell) {
  {
    auto host = shell.bridge();
    if (host->stopping) return;
    if (host->starting) {
      host->start_again = true;
      return;
    }
    host->starting = true;
  }
  StartInProgress in_progress(shell);
  do {
    start_once(shell);
  } while (in_progress.again());
}

// Runs when a child has ended. A clean exit is not restarted; a failure is restarted only if the
// child had run for at least quick_failure, so a Bridge that fails at once does not loop and its
// last log line is shown instead.
void exited(Shell& shell, std::uint64_t generation, std::chrono::steady_clock::duration run_time, bool normal,
            int code) {
  const bool clean = normal && code == 0;
  const bool quick = run_time < quick_failure;
  // Read before the lock: the log is complete once the child has ended.
  const std::string message = !clean && quick ? failure_message(shell, shell.bridge()->log_start) : std::string();
  {
    auto host = shell.bridge();
    if (generation != host->generation) return;
    // Cleared ahead of the pause check, so that a later resume does not mistake the ended child
    // for a running one.
    host->child.reset();
    if (std::holds_alternative<core::Paused>(host->state.value_or(core::Unavailable{}))) return;
    if (host->stopping) return;
    // Before the resumed pause's start: a quit for good starts nothing.
    {
      auto lifecycle = shell.lifecycle();
      if (lifecycle->quitting && !lifecycle->stay_running) return;
    }
    // Say generation 4 is paused, then resumed before it ends: resume's start still sees the child
    // and shows Running. When the exit of 4 arrives, this match starts the replacement.
    if (host->paused_generation == generation) {
      // Paused, then resumed before this child had ended: the resume found it still running.
      host->paused_generation.reset();
      // start needs the lock held here, so it runs on another thread.
      shell.runtime().spawn([&shell] { start(shell); });
      return;
    }
    if (!clean) {
      if (quick) {
        host->state = core::Stopped{message};
      } else {
        host->state = core::Stopped{std::string(restarting_message)};
        // The delayed call goes through every check again, so a pause marker or a stop that came
        // during the delay still holds.
        shell.runtime().after(restart_delay, [&shell] { start(shell); });
      }
    }
  }
  if (!clean) return rerender(shell);
  // Read outside the lock; decided under it, so that a pause or a new child that came meanwhile
  // is not overwritten.
  std::optional<HostedBridge> next;
  if (!paired(shell)) {
    next = core::NotSetUp{};
  } else {
    auto other = other_bridge(shell);
    next = other ? std::move(*other) : HostedBridge{core::Stopped{std::string(stopped_message)}};
  }
  {
    auto host = shell.bridge();
    if (host->stopping || host->child || generation != host->generation ||
        std::holds_alternative<core::Paused>(host->state.value_or(core::Unavailable{}))) {
      return;
    }
    host->state = std::move(next);
  }
  rerender(shell);
}

// The order keeps the child from coming back: the marker stops later starts, and the Paused state,
// set before the terminate, makes exited return without a restart. A child still being spawned is
// not seen here; spawn_child ends it.
void pause(Shell& shell) {
  if (const auto marker = pause_marker_path(shell)) {
    if (!files::create_directories(marker->parent_path())) {
      std::ofstream file(*marker, std::ios::binary | std::ios::trunc);
      file << pause_marker_text;
    }
  }
  set_state(shell, core::Paused{});
  auto host = shell.bridge();
  if (!host->child) return;
  host->paused_generation = host->generation;
  shell.services().processes.terminate(static_cast<std::int32_t>(*host->child));
}

// The marker must go before the start, or start_once would pause again. The state is reset too,
// since spawn_child ends a new child while it still reads Paused.
void resume(Shell& shell) {
  if (const auto marker = pause_marker_path(shell)) {
    std::error_code ec;
    fs::remove(*marker, ec);
  }
  shell.bridge()->state.reset();
  start(shell);
}

void stop(Shell& shell) {
  {
    auto host = shell.bridge();
    // Set under the same lock that looks for the child. One not yet recorded is ended by
    // spawn_child, which checks this flag before recording it.
    host->stopping = true;
    if (host->child) shell.services().processes.terminate(static_cast<std::int32_t>(*host->child));
  }
  shell.services().processes.end_commands();
}

// Runs one Bridge command on a thread of its own, because the call may wait up to the time limit.
// The callback is called on that thread, so work for the main thread has to be posted there.
void run_bridge(Shell& shell, const fs::path& executable, std::vector<std::string> arguments,
                std::function<void(Result<platform::CommandOutput>)> done) {
  // The permissions command waits for a person to answer, so it has its own time limit.
  const bool asks_the_user = !arguments.empty() && arguments.front() == "permissions";
  const std::chrono::minutes limit = asks_the_user ? permissions_time_limit : command_time_limit;
  shell.runtime().spawn_dedicated([&shell, executable, limit, arguments = std::move(arguments),
                                   done = std::move(done)] {
    platform::ChildSpec spec;
    spec.program = executable;
    spec.arguments = arguments;
    spec.environment = {{std::string(host_variable), std::string(host_name)}};
    Result<platform::CommandOutput> outcome = Error{""};
    try {
      auto ran = shell.services().processes.run(spec, limit);
      if (!ran) {
        outcome = Error{"Could not run the Bridge: " + ran.error()};
      } else if (ran->timed_out) {
        outcome = Error{"The Bridge did not finish within " + std::to_string(limit.count()) +
                        " minutes, so it was stopped."};
      } else {
        outcome = std::move(ran);
      }
    } catch (const std::exception& failure) {
      // An exception leaving the thread would end the whole process, so it becomes an error that
      // the callback receives.
      outcome = Error{failure.what()};
    }
    done(std::move(outcome));
  });
}

// Can be called off the main thread, as the dialog is posted there with its own copies of both
// strings. The answer is ignored.
void tell(Shell& shell, const std::string& title, const std::string& message) {
  shell.runtime().post_to_main([&shell, title, message] {
    platform::DialogSpec spec{title, message, {"OK"}, "OK", std::nullopt, platform::DialogKind::Warning};
    shell.platform().show_dialog(spec, [](std::string) {});
  });
}

menu::MenuRows menu_rows(Shell& shell) {
  // A copy, so the lock is not held while the config and status files are read below.
  const auto state = shell.bridge()->state;
  auto computer = paired(shell);
  const auto status = core::menu_reads_status_file(state) ? status_file(shell) : std::nullopt;
  auto view = core::bridge_menu_view(state, std::move(computer), status, false);
  // A Linux Bridge sees the screen and types too, and reports what it still lacks.
  view.asks_permissions = true;
  return core::bridge_menu_rows(view);
}

}  // namespace tallowby::desktop::bridge

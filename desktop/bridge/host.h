// The Bridge as this application's supervised child: where its files are, whether this
// application should run it, starting, watching, restarting, pausing, resuming and stopping it,
// one-shot Bridge commands, and its rows in the tray menu.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge_config.h"
#include "core/bridge/bridge_status.h"
#include "core/bridge/hosted_bridge.h"
#include "core/menu/menu.h"
#include "core/result.h"
#include "desktop/platform/processes.h"

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::bridge {

using ::tallowby::bridge::BridgeStatusFile;
using ::tallowby::bridge::HostedBridge;
using ::tallowby::bridge::PairedComputer;

inline constexpr std::string_view program_name = "tallowby-bridge";
inline constexpr std::string_view host_name = "Tallowby";
inline constexpr std::uintmax_t smallest_executable = 1024 * 1024;
inline constexpr std::string_view pause_marker_text = "Paused from the Tallowby menu bar item.\n";
// A child that fails sooner than this after its start is not started again: it would only fail
// again. One that fails later is started again after `restart_delay`.
inline constexpr std::chrono::seconds quick_failure{20};
inline constexpr std::chrono::seconds restart_delay{5};
// A Bridge command is killed, with every process it started, when it runs longer than this;
// "permissions" waits for the user's answers in the system's dialogs, the others do not.
inline constexpr std::chrono::minutes command_time_limit{2};
inline constexpr std::chrono::minutes permissions_time_limit{10};
// Only this much of the log's end is read for the reason of a failure.
inline constexpr std::uintmax_t log_tail_bytes = 4096;

// The Bridge's directory: beside the file TALLOWBY_BRIDGE_CONFIG names, else ~/.tallowby.
std::optional<std::filesystem::path> bridge_home(Shell& shell);
// The configuration file: TALLOWBY_BRIDGE_CONFIG when set and not empty, else bridge.json in the home.
std::optional<std::filesystem::path> config_path(Shell& shell);
std::optional<std::filesystem::path> status_path(Shell& shell);
std::optional<std::filesystem::path> log_path(Shell& shell);
std::optional<std::filesystem::path> pause_marker_path(Shell& shell);
// The Bridge's own login job: its systemd user unit under $XDG_CONFIG_HOME (~/.config).
std::optional<std::filesystem::path> login_job_path(Shell& shell);

std::optional<PairedComputer> paired(Shell& shell);
std::optional<BridgeStatusFile> status_file(Shell& shell);
// The whole file as a JSON document; nothing when there is no path, or it cannot be read, is not
// UTF-8 or is not JSON.
std::optional<nlohmann::json> read_json(const std::optional<std::filesystem::path>& path);
// The Bridge in the resource directory, when it is there and at least 1 MiB (a smaller file is a
// placeholder, not the Bridge).
std::optional<std::filesystem::path> bridge_executable(Shell& shell);
// A live Bridge this application did not start, from the status file. A leftover child of an
// earlier run of this application is sent SIGTERM when it runs the Bridge, and gives nothing.
std::optional<HostedBridge> other_bridge(Shell& shell);

// Replaces the state and asks for a tray render.
void set_state(Shell& shell, std::optional<HostedBridge> state);
// Asks the main thread to redraw the tray; does not wait.
void rerender(Shell& shell);

// At application start: takes the Bridge back from its own login job when that runs this
// application's executable, else starts it.
void start_at_launch(Shell& shell);
// Decides the state and starts a child when this application should run one.
void start(Shell& shell);
// The child of `generation` ended after `run_time`.
void exited(Shell& shell, std::uint64_t generation, std::chrono::steady_clock::duration run_time, bool normal,
            int code);
void pause(Shell& shell);
void resume(Shell& shell);
// The application ends: SIGTERM to the child, without waiting; its exit changes nothing any more.
// Bridge commands still running are killed, so that the end waits for none of them.
void stop(Shell& shell);

// Runs one Bridge command to its end, or its time limit, on a thread of its own and hands `done`
// the outcome there. A command past its limit fails with a message that says so.
void run_bridge(Shell& shell, const std::filesystem::path& executable, std::vector<std::string> arguments,
                std::function<void(Result<platform::CommandOutput>)> done);
// A warning dialog; returns without waiting for the user.
void tell(Shell& shell, const std::string& title, const std::string& message);

// Bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// The Bridge's block of the tray menu, for one render; main thread.
menu::MenuRows menu_rows(Shell& shell);

}  // namespace tallowby::desktop::bridge

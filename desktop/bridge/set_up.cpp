#include "desktop/bridge/set_up.h"

#include <memory>
#include <string>
#include <utility>

#include "core/bridge/access_levels.h"
#include "core/bridge/last_lines.h"
#include "core/bridge/pairing.h"
#include "core/bridge/waiver.h"
#include "desktop/bridge/host.h"
#include "desktop/lifecycle/keep_running.h"
#include "desktop/session/session.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/create.h"

namespace tallowby::desktop::bridge {
namespace {

namespace fs = std::filesystem;
namespace core = ::tallowby::bridge;

// What a failed command said last: its last three non-blank lines of output.
std::string failure_lines(const platform::CommandOutput& output) {
  return core::last_lines(valid_utf8(output.standard_output) + "\n" + valid_utf8(output.standard_error), 3);
}

using Done = std::function<void(SetUpOutcome)>;

SetUpOutcome failed(std::string message) { return SetUpFailed{std::move(message)}; }

// The service's answer to the pairing request: the code, or why there is none.
Result<std::string> pairing_code(const Result<platform::HttpResponse>& answer) {
  if (!answer) return Error{"Could not reach Tallowby: " + answer.error()};
  if (answer->status == 401 || answer->status == 403) {
    return Error{"Sign in to Tallowby again, then connect this computer."};
  }
  const auto document = nlohmann::json::parse(answer->body, nullptr, false);
  if (document.is_discarded()) return Error{"Tallowby answered with something unexpected."};
  return core::parse_pairing_response(document);
}

void pair_with_code(Shell& shell, const fs::path& executable, const std::string& access, const std::string& code,
                    Done done) {
  std::vector<std::string> arguments = {"setup",  code,   "--server", core::setup_server_argument(shell.config().origin),
                                        "--allow", access, "--yes",    "--foreground"};
  run_bridge(shell, executable, std::move(arguments),
             [&shell, access, done = std::move(done)](Result<platform::CommandOutput> outcome) {
               if (!outcome) return done(failed(outcome.error()));
               if (!outcome->success) return done(failed(failure_lines(*outcome)));
               // The Bridge asks for what it lacks to see the screen and type.
               if (access == "full") {
                 shell.runtime().after(permissions_delay, [&shell] { walk_through_permissions(shell); });
               }
               done(SetUpCompleted{});
             });
}

void request_pairing(Shell& shell, const fs::path& executable, const std::string& session, const std::string& access,
                     const core::BridgeWaiver& waiver, Done done) {
  const auto url = core::pairing_url(shell.config().origin);
  if (!url) return done(failed("Could not reach Tallowby: the service address takes no path"));
  // The session goes to the service's own origin only; the client follows no redirect.
  const platform::HttpHeaders headers = {{"Authorization", "Bearer " + session},
                                         {"Content-Type", "application/json"},
                                         {"Accept", "application/json"}};
  const std::string body = core::pairing_request_body(access, waiver.version).dump();
  Result<platform::HttpResponse> answer = Error{""};
  try {
    answer = shell.services().http.post(url->href(), headers, body, pairing_timeout);
  } catch (const std::exception& failure) {
    answer = Error{failure.what()};
  }
  auto code = pairing_code(answer);
  if (!code) return done(failed(code.error()));
  pair_with_code(shell, executable, access, code.value(), std::move(done));
}

void accept_waiver(Shell& shell, const fs::path& executable, const std::string& session, const std::string& access,
                   Done done) {
  run_bridge(shell, executable, {"waiver", access},
             [&shell, executable, session, access, done = std::move(done)](Result<platform::CommandOutput> outcome) {
               // Only the printed waiver counts, whatever the command's status.
               if (!outcome) return done(failed(outcome.error()));
               auto waiver = core::parse_waiver(valid_utf8(outcome->standard_output));
               if (!waiver) return done(failed(waiver.error()));
               if (waiver->unsupported) return done(failed(*waiver->unsupported));
               ask(shell, std::string(waiver_title), core::waiver_dialog_text(*waiver), {"I Agree", "Cancel"},
                   [&shell, executable, session, access, waiver = waiver.value(),
                    done = std::move(done)](std::string answer) {
                     if (answer != "I Agree") return done(SetUpAbandoned{});
                     request_pairing(shell, executable, session, access, waiver, std::move(done));
                   });
             });
}

}  // namespace

void ask(Shell& shell, const std::string& title, const std::string& message, std::vector<std::string> buttons,
         std::function<void(std::string)> answer) {
  // A dismissal answers "Cancel"; the answer goes on on a worker, never holding up the main thread.
  platform::DialogSpec spec{title, message, std::move(buttons), "Cancel", std::nullopt,
                            platform::DialogKind::Information};
  shell.runtime().post_to_main([&shell, spec = std::move(spec), answer = std::move(answer)]() mutable {
    shell.platform().show_dialog(spec, [&shell, answer = std::move(answer)](std::string label) {
      shell.runtime().spawn([answer, label = std::move(label)] { answer(label); });
    });
  });
}

void set_up_flow(Shell& shell, Done done) {
  const auto executable = bridge_executable(shell);
  if (!executable) return done(failed("This build of Tallowby does not include the Bridge."));
  session::session_id(shell, [&shell, executable = *executable, done = std::move(done)](std::optional<std::string> session) {
    if (!session) {
      shell.runtime().post_to_main([&shell] { tabs::open_in_tab(shell, "/login"); });
      return done(SetUpAbandoned{});
    }
    ask(shell, std::string(access_title), core::access_choice_text(false, true),
        {"Files and Terminal", "Full Control", "Cancel"},
        [&shell, executable, session = *session, done = std::move(done)](std::string answer) {
          const std::string access = answer == "Full Control"         ? "full"
                                     : answer == "Files and Terminal" ? "terminal"
                                                                      : "";
          if (access.empty()) return done(SetUpAbandoned{});
          accept_waiver(shell, executable, session, access, std::move(done));
        });
  });
}

void set_up(Shell& shell) {
  std::optional<HostedBridge> remembered;
  {
    auto host = shell.bridge();
    remembered = host->state;
  }
  set_state(shell, core::Connecting{});
  shell.runtime().spawn([&shell, remembered] {
    set_up_flow(shell, [&shell, remembered](SetUpOutcome outcome) {
      if (const auto* failure = std::get_if<SetUpFailed>(&outcome)) {
        tell(shell, std::string(set_up_failed_title), failure->message);
      } else if (std::holds_alternative<SetUpCompleted>(outcome)) {
        if (const auto marker = pause_marker_path(shell)) {
          std::error_code ec;
          fs::remove(*marker, ec);
        }
        shell.runtime().spawn_serial([&shell] {
          const std::string summary(completed_title);
          if (const auto error = shell.services().notifier.show(summary, std::string(completed_body))) {
            shell.report("shell: could not show the notification \"" + summary + "\": " + *error);
          }
        });
      }
      {
        auto host = shell.bridge();
        if (std::holds_alternative<core::Connecting>(host->state.value_or(core::Unavailable{}))) {
          host->state = remembered;
        }
      }
      start(shell);
    });
  });
}

void take_back_from_login_job(Shell& shell, const fs::path& executable) {
  run_bridge(shell, executable, {"uninstall"}, [&shell](Result<platform::CommandOutput> outcome) {
    if (!outcome) {
      tell(shell, std::string(take_back_failed_title), outcome.error());
    } else if (!outcome->success) {
      tell(shell, std::string(take_back_failed_title), failure_lines(*outcome));
    } else {
      keep_running::set(shell, true);
    }
    shell.bridge()->state.reset();
    start(shell);
  });
}

void walk_through_permissions(Shell& shell) {
  const auto executable = bridge_executable(shell);
  if (!executable) return;
  run_bridge(shell, *executable, {"permissions"}, [&shell](Result<platform::CommandOutput>) { rerender(shell); });
}

}  // namespace tallowby::desktop::bridge

// The self-update state machine, the menu row that mirrors it, and its texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/menu/menu.h"

namespace tallowby::updates {

enum class UpdatePhase : unsigned char { Idle, Checking, UpToDate, Downloading, Ready, Failed };

struct CheckStarted {};
struct DownloadStarted {
  std::string version;
};
struct NoUpdate {};
struct Progress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};
struct Installed {
  // The version that is ready, when not the one whose download started.
  std::optional<std::string> version;
};
struct CheckFailed {
  std::string message;
};

using UpdateEvent = std::variant<CheckStarted, DownloadStarted, NoUpdate, Progress, Installed, CheckFailed>;

struct UpdateState {
  std::optional<std::string> version;
  std::optional<std::string> error;
  UpdatePhase phase = UpdatePhase::Idle;
  std::uint8_t percent = 0;

  // The state after `event`; this state is left unchanged. `Ready` is final.
  UpdateState apply(const UpdateEvent& event) const;
  bool operator==(const UpdateState&) const = default;
};

// Exactly one row: the update line of the tray and application menus.
menu::MenuRows update_menu_rows(const UpdateState& state);

struct Notification {
  std::string title;
  std::string body;
};
Notification ready_notification(std::string_view version);

struct UpdateOutcome {
  std::string title;
  std::string body;
  bool offer_restart = false;
};
// What a user's own check for updates is answered with.
UpdateOutcome describe_update_outcome(const UpdateState& state, std::string_view current_version);

}  // namespace tallowby::updates

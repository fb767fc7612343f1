#include "core/updates/updates.h"

#include <algorithm>

namespace tallowby::updates {
namespace {

template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

std::uint8_t progress_percent(const Progress& progress) {
  if (!progress.total || *progress.total == 0) return 0;
  const std::uint64_t total = *progress.total;
  // Widened so that sizes above 2^64 / 100 bytes cannot wrap the product.
  const auto done = static_cast<unsigned __int128>(std::min(progress.downloaded, total));
  const auto p = static_cast<std::uint64_t>(done * 100 / total);
  return static_cast<std::uint8_t>(p / 5 * 5);
}

std::string version_or_empty(const UpdateState& state) { return state.version.value_or(""); }

}  // namespace

UpdateState UpdateState::apply(const UpdateEvent& event) const {
  if (phase == UpdatePhase::Ready) return *this;
  UpdateState next = *this;
  std::visit(overloaded{
                 [&](const CheckStarted&) {
                   next.phase = UpdatePhase::Checking;
                   next.error.reset();
                 },
                 [&](const DownloadStarted& e) {
                   next.phase = UpdatePhase::Downloading;
                   next.version = e.version;
                   next.error.reset();
                   next.percent = 0;
                 },
                 [&](const NoUpdate&) {
                   next.phase = UpdatePhase::UpToDate;
                   next.version.reset();
                   next.error.reset();
                   next.percent = 0;
                 },
                 [&](const Progress& e) {
                   if (phase == UpdatePhase::Downloading) next.percent = progress_percent(e);
                 },
                 [&](const Installed& e) {
                   if (e.version) next.version = e.version;
                   next.phase = UpdatePhase::Ready;
                   next.error.reset();
                   next.percent = 100;
                 },
                 [&](const CheckFailed& e) {
                   next.phase = UpdatePhase::Failed;
                   next.error = e.message;
                   next.percent = 0;
                 },
             },
             event);
  return next;
}

menu::MenuRows update_menu_rows(const UpdateState& state) {
  using menu::MenuAction;
  switch (state.phase) {
    case UpdatePhase::Checking:
      return {menu::Item{"Checking for Updates…", std::nullopt}};
    case UpdatePhase::Downloading:
      return {menu::Item{"Downloading Tallowby " + version_or_empty(state) + "… " +
                             std::to_string(state.percent) + "%",
                         std::nullopt}};
    case UpdatePhase::Ready:
      return {menu::Item{"Restart to Update to Tallowby " + version_or_empty(state),
                         MenuAction{MenuAction::Kind::RestartUpdate, {}}}};
    case UpdatePhase::Idle:
    case UpdatePhase::UpToDate:
    case UpdatePhase::Failed:
      break;
  }
  return {menu::Item{"Check for Updates…", MenuAction{MenuAction::Kind::CheckUpdates, {}}}};
}

Notification ready_notification(std::string_view version) {
  return {"Tallowby " + std::string(version) + " is ready",
          "Restart Tallowby to update now, from the Tallowby menu or the menu bar. Otherwise it runs the next "
          "time you open it."};
}

UpdateOutcome describe_update_outcome(const UpdateState& state, std::string_view current_version) {
  const std::string current(current_version);
  switch (state.phase) {
    case UpdatePhase::Downloading:
      return {"Downloading Tallowby " + version_or_empty(state),
              "The Tallowby menu shows the progress, and offers a restart once it is ready.", false};
    case UpdatePhase::Ready:
      return {"Tallowby " + version_or_empty(state) + " is ready",
              "Restart now to update, or it runs the next time you open Tallowby.", true};
    case UpdatePhase::Failed:
      return {"Could not check for updates",
              state.error.value_or("Unknown error") + "\n\nTallowby " + current +
                  " keeps working; the shell tries again later.",
              false};
    case UpdatePhase::Idle:
    case UpdatePhase::Checking:
    case UpdatePhase::UpToDate:
      break;
  }
  return {"Tallowby is up to date", "Tallowby " + current + " is the newest version.", false};
}

}  // namespace tallowby::updates

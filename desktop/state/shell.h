// The one shared state of the application: the configuration, the platform it runs on and the
// mutable fields every module reads and changes. Created once before the event loop runs and alive
// until the process ends; every handler reaches it.
// Each mutable field has its own mutex and there is no lock over the whole: locks are held only
// to copy or replace fields, never across a platform call, and two at once only in the order that
// `bridge()` gives.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/agenda/instant.h"
#include "core/agenda/time_zone.h"
#include "core/config/config.h"
#include "core/updates/updates.h"
#include "desktop/platform/computer_audio.h"
#include "desktop/platform/platform.h"
#include "desktop/platform/runtime.h"
#include "desktop/platform/services.h"
#include "desktop/state/agenda.h"
#include "desktop/state/bridge.h"
#include "desktop/state/calls.h"
#include "desktop/state/computer_audio.h"
#include "desktop/state/downloads.h"
#include "desktop/state/hooks.h"
#include "desktop/state/lifecycle.h"
#include "desktop/state/locked.h"
#include "desktop/state/tabs.h"

namespace tallowby::desktop {

class Shell final {
 public:
  // `platform`, `runtime`, `services` and `zone` must outlive the shell, and the runtime must run
  // no more tasks once the shell is gone: its tasks hold a reference to it. `zone` tells the user's
  // local time zone. `computer_audio`, the sound server, must outlive the shell too.
  Shell(config::ShellConfig config, platform::Platform& platform, platform::Runtime& runtime,
        platform::Services services, std::filesystem::path data_dir, const platform::LocalTimeZone& zone,
        platform::ComputerAudio& computer_audio);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const config::ShellConfig& config() const { return config_; }
  platform::Platform& platform() const { return platform_; }
  platform::Runtime& runtime() const { return runtime_; }
  const platform::Services& services() const { return services_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // The user's local time zone now; not to be kept, it may change.
  agenda::TimeZone zone() const { return zone_.current(); }
  // The wall-clock instant, for the agenda.
  agenda::Instant now() const;
  state::Locked<state::Tabs> tabs() { return {tabs_mutex_, tabs_}; }
  state::Locked<state::Lifecycle> lifecycle() { return {lifecycle_mutex_, lifecycle_}; }
  state::Locked<state::AgendaState> agenda() { return {agenda_mutex_, agenda_}; }
  state::Locked<updates::UpdateState> updates() { return {updates_mutex_, updates_}; }
  state::Locked<state::Downloads> downloads() { return {downloads_mutex_, downloads_}; }
  platform::CallWindows& call_windows() const { return services_.call_windows; }
  // The page labelled `label`, whichever engine shows it, while it is open; none otherwise. Main
  // thread only; not to be kept.
  std::unique_ptr<platform::Page> page(const std::string& label) const;
  state::Locked<state::Calls> calls() { return {calls_mutex_, calls_}; }
  platform::ComputerAudio& computer_audio() const { return computer_audio_; }
  state::Locked<state::ComputerAudioState> audio_capture() { return {audio_capture_mutex_, audio_capture_}; }
  state::AudioGenerations& audio_generations() { return audio_generations_; }
  // Taken after the agenda's lock when both are held, and before the lifecycle's.
  state::Locked<state::BridgeHost> bridge() { return {bridge_mutex_, bridge_}; }

  // Set up once by the application layer before the event loop runs; main thread only.
  state::Hooks& hooks() { return hooks_; }

  // Writes one line to the standard error stream in one piece, so lines of several threads do
  // not interleave.
  void report(std::string_view line) const;

 private:
  const config::ShellConfig config_;
  platform::Platform& platform_;
  platform::Runtime& runtime_;
  const platform::Services services_;
  const std::filesystem::path data_dir_;
  const platform::LocalTimeZone& zone_;
  state::Hooks hooks_;

  std::mutex tabs_mutex_;
  state::Tabs tabs_;
  std::mutex lifecycle_mutex_;
  state::Lifecycle lifecycle_;
  std::mutex agenda_mutex_;
  state::AgendaState agenda_;
  std::mutex updates_mutex_;
  updates::UpdateState updates_;
  std::mutex downloads_mutex_;
  state::Downloads downloads_;
  std::mutex calls_mutex_;
  state::Calls calls_;
  platform::ComputerAudio& computer_audio_;
  state::AudioGenerations audio_generations_;
  // After the fields a capture reports to, so that a capture still running is torn down while they
  // are still there.
  std::mutex audio_capture_mutex_;
  state::ComputerAudioState audio_capture_;
  std::mutex bridge_mutex_;
  state::BridgeHost bridge_;
};

}  // namespace tallowby::desktop

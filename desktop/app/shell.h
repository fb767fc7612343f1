// The one shared state of the application and its answers to what the platform reports. Created
// once before the event loop runs and alive until the process ends; every handler reaches it.
// Each mutable field has its own mutex and there is no lock over the whole: locks are held only
// to copy or replace fields, never across a platform call, and never two at once.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "desktop/platform/events.h"
#include "desktop/platform/platform.h"
#include "desktop/platform/runtime.h"
#include "desktop/state/lifecycle.h"
#include "desktop/state/locked.h"
#include "desktop/state/tabs.h"

namespace tallowby::desktop {

class Shell final : public platform::Events {
 public:
  // `platform` and `runtime` must outlive the shell, and the runtime must run no more tasks once
  // the shell is gone: its tasks hold a reference to it.
  Shell(config::ShellConfig config, platform::Platform& platform, platform::Runtime& runtime,
        std::filesystem::path data_dir);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The start-up hook, run once on the main thread when the event loop is ready: starts the
  // header refresher and, unless started hidden, shows a window.
  void setup();

  const config::ShellConfig& config() const { return config_; }
  platform::Platform& platform() const { return platform_; }
  platform::Runtime& runtime() const { return runtime_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  state::Locked<state::Tabs> tabs() { return {tabs_mutex_, tabs_}; }
  state::Locked<state::Lifecycle> lifecycle() { return {lifecycle_mutex_, lifecycle_}; }

  // Writes one line to the standard error stream in one piece, so lines of several threads do
  // not interleave.
  void report(std::string_view line) const;

  // platform::Events
  void window_close_requested(const std::string& window) override;
  void window_focused(const std::string& window) override;
  platform::PolicyAnswer navigation_requested(const std::string& view, const std::string& url,
                                              bool main_frame) override;
  std::optional<std::string> new_window_requested(const std::string& opener_view, const std::string& url,
                                                  const platform::WindowFeatures& features) override;
  void load_committed(const std::string& view, const std::string& url) override;
  void load_finished(const std::string& view) override;
  void load_failed(const std::string& view, const std::string& url) override;
  void title_changed(const std::string& view) override;
  void media_capture_requested(const std::string& view, const std::string& page_url, bool main_frame,
                               std::function<void(bool allow)> decide) override;
  void header_action(const std::string& header_view, const std::string& action) override;
  void header_window_action(const std::string& header_view, const std::string& operation) override;

 private:
  const config::ShellConfig config_;
  platform::Platform& platform_;
  platform::Runtime& runtime_;
  const std::filesystem::path data_dir_;

  std::mutex tabs_mutex_;
  state::Tabs tabs_;
  std::mutex lifecycle_mutex_;
  state::Lifecycle lifecycle_;
};

}  // namespace tallowby::desktop

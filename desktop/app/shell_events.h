// The shell's answers to what the platform reports: each event goes to the module that owns it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "desktop/platform/call_windows.h"
#include "desktop/platform/events.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::app {

class ShellEvents final : public platform::Events, public platform::CallWindowEvents {
 public:
  // `shell` must outlive the events.
  explicit ShellEvents(Shell& shell);

  void window_close_requested(const std::string& window) override;
  void window_focused(const std::string& window) override;
  platform::PolicyAnswer navigation_requested(const std::string& view, const std::string& url, bool main_frame,
                                              bool user_gesture) override;
  std::optional<std::string> new_window_requested(const std::string& opener_view, const std::string& url,
                                                  const platform::WindowFeatures& features) override;
  void open_in_new_window(const std::string& view, const std::string& url) override;
  void load_started(const std::string& view, const std::string& url) override;
  void load_committed(const std::string& view, const std::string& url) override;
  void load_finished(const std::string& view) override;
  void load_failed(const std::string& view, const std::string& url) override;
  void page_state_changed(const std::string& view) override;
  void media_capture_requested(const std::string& view, const std::string& page_url, bool main_frame,
                               std::function<void(bool allow)> decide) override;
  void web_process_terminated(const std::string& view, const std::string& url) override;
  void system_audio_message(const std::string& view, const std::string& body, bool main_frame,
                            const std::string& page_url) override;
  void webrtc_wanted(const std::string& view, bool main_frame, const std::string& page_url) override;
  void view_closed(const std::string& view) override;
  std::optional<std::string> download_requested(const std::string& view, const std::string& url,
                                                const std::string& suggested_name) override;
  void download_finished(const std::string& destination) override;
  void download_failed(const std::string& destination, const std::string& error) override;
  void menu_action(const std::string& id) override;
  void tray_host_changed(bool present) override;
  platform::TerminateAnswer terminate_requested() override;
  std::optional<std::string> front_tab() override;
  void header_action(const std::string& header_view, const std::string& action) override;
  void header_window_action(const std::string& header_view, const std::string& operation) override;
  void header_loaded(const std::string& header_view) override;

  void call_window_committed(const std::string& label, const std::string& url) override;
  bool call_window_navigation(const std::string& label, const std::string& url) override;
  void call_window_open_requested(const std::string& label, const std::string& url, bool user_gesture) override;
  void call_window_message(const std::string& label, const std::string& body, bool main_frame,
                           const std::string& origin) override;
  void call_window_closed(const std::string& label, const std::string& reason) override;

 private:
  Shell& shell_;
};

}  // namespace tallowby::desktop::app

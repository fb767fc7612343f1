#include "desktop/app/shell_events.h"

#include <utility>

#include "desktop/audio/capture.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/offer.h"
#include "desktop/downloads/downloads.h"
#include "desktop/lifecycle/quit.h"
#include "desktop/menus/actions.h"
#include "desktop/navigation/load_timeout.h"
#include "desktop/navigation/media_capture.h"
#include "desktop/navigation/new_window.h"
#include "desktop/navigation/page_load.h"
#include "desktop/outside/open_outside.h"
#include "desktop/tabs/close.h"
#include "desktop/tabs/header.h"
#include "desktop/tabs/last_location.h"
#include "desktop/tabs/offline.h"

namespace tallowby::desktop::app {

ShellEvents::ShellEvents(Shell& shell) : shell_(shell) {}

void ShellEvents::window_close_requested(const std::string& window) {
  if (!shell_.tabs()->is_tab(window)) return;
  tabs::close_tab(shell_, window, nullptr);
}

void ShellEvents::window_focused(const std::string& window) {
  if (!shell_.tabs()->is_tab(window)) return;
  shell_.tabs()->active = window;
  tabs::front_location_changed(shell_);
}

platform::PolicyAnswer ShellEvents::navigation_requested(const std::string& view, const std::string& url, bool,
                                                         bool user_gesture) {
  // The user's own action may hand an address to the browser again.
  if (user_gesture) {
    auto tabs = shell_.tabs();
    if (auto* record = tabs->get(view)) record->handed_out.clear();
  }
  switch (urls::frame_navigation(url)) {
    case urls::FrameNavigation::Allow:
      return platform::PolicyAnswer::Allow;
    case urls::FrameNavigation::OpenOutside:
      // Only the user hands a link to another program; a frame may not do it on its own.
      if (user_gesture) outside::open_outside(shell_, url);
      return platform::PolicyAnswer::Deny;
    case urls::FrameNavigation::Block:
      break;
  }
  return platform::PolicyAnswer::Deny;
}

std::optional<std::string> ShellEvents::new_window_requested(const std::string& label, const std::string& url,
                                                             const platform::WindowFeatures& features) {
  return navigation::new_window(shell_, label, url, features);
}

void ShellEvents::open_in_new_window(const std::string&, const std::string& url) {
  navigation::open_in_new_window(shell_, url);
}

void ShellEvents::tray_host_changed(bool present) { lifecycle::tray_host_changed(shell_, present); }

void ShellEvents::load_started(const std::string& view, const std::string& url) {
  navigation::load_started(shell_, view, url);
}

void ShellEvents::load_committed(const std::string& view, const std::string& url) {
  navigation::load_settled(shell_, view);
  system_audio::page_gone(shell_, view);
  calls::page_changed(shell_, view);
  navigation::page_load(shell_, view, url);
}

void ShellEvents::load_finished(const std::string&) { tabs::refresh_headers(shell_); }

void ShellEvents::load_failed(const std::string& view, const std::string& url) {
  navigation::load_settled(shell_, view);
  tabs::show_offline_page(shell_, view, url);
}

void ShellEvents::page_state_changed(const std::string&) { tabs::refresh_headers(shell_); }

void ShellEvents::media_capture_requested(const std::string& view, const std::string& page_url, bool main_frame,
                                          std::function<void(bool allow)> decide) {
  navigation::decide_media_capture(shell_, view, page_url, main_frame, std::move(decide));
}

void ShellEvents::web_process_terminated(const std::string& view, const std::string& url) {
  tabs::recover_view(shell_, view, url);
}

void ShellEvents::system_audio_message(const std::string& view, const std::string& body, bool main_frame,
                                       const std::string& page_url) {
  system_audio::page_message(shell_, view, body, main_frame, page_url);
}

void ShellEvents::webrtc_wanted(const std::string& view, bool main_frame, const std::string& page_url) {
  calls::webrtc_wanted(shell_, view, main_frame, page_url);
}

void ShellEvents::view_closed(const std::string& view) {
  shell_.tabs()->popups.erase(view);
  navigation::load_settled(shell_, view);
  system_audio::page_gone(shell_, view);
  calls::page_changed(shell_, view);
}

std::optional<std::string> ShellEvents::download_requested(const std::string& view, const std::string& url,
                                                           const std::string& suggested_name) {
  return downloads::start_download(shell_, view, url, suggested_name);
}

void ShellEvents::download_finished(const std::string& destination) {
  downloads::download_finished(shell_, destination);
}

void ShellEvents::download_failed(const std::string& destination, const std::string& error) {
  downloads::download_failed(shell_, destination, error);
}

void ShellEvents::menu_action(const std::string& id) { menus::handle(shell_, id); }

platform::TerminateAnswer ShellEvents::terminate_requested() { return lifecycle::terminate_requested(shell_); }

std::optional<std::string> ShellEvents::front_tab() {
  auto tabs = shell_.tabs();
  if (const auto* front = tabs->front()) return front->label;
  return std::nullopt;
}

void ShellEvents::header_action(const std::string& header_view, const std::string& action) {
  tabs::header_action(shell_, header_view, action);
}

void ShellEvents::header_window_action(const std::string& header_view, const std::string& operation) {
  const auto tab = shell_.tabs()->tab_of_header(header_view);
  if (!tab) return;
  if (operation == "start-dragging") {
    shell_.platform().begin_move_drag(*tab);
  } else if (operation == "toggle-maximize") {
    shell_.platform().toggle_maximize(*tab);
  }
}

void ShellEvents::header_loaded(const std::string& header_view) { tabs::header_loaded(shell_, header_view); }

void ShellEvents::call_window_committed(const std::string& label, const std::string& url) {
  calls::call_window_committed(shell_, label, url);
}

bool ShellEvents::call_window_navigation(const std::string& label, const std::string& url) {
  return calls::call_window_navigation(shell_, label, url);
}

void ShellEvents::call_window_open_requested(const std::string& label, const std::string& url, bool user_gesture) {
  calls::call_window_open_requested(shell_, label, url, user_gesture);
}

void ShellEvents::call_window_message(const std::string& label, const std::string& body, bool main_frame,
                                      const std::string& origin) {
  system_audio::page_message(shell_, label, body, main_frame, origin);
}

void ShellEvents::call_window_closed(const std::string& label, const std::string& reason) {
  calls::call_window_closed(shell_, label, reason);
}

}  // namespace tallowby::desktop::app

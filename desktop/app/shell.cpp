#include "desktop/app/shell.h"

#include <chrono>
#include <iostream>
#include <utility>

#include "desktop/lifecycle/quit.h"
#include "desktop/menus/actions.h"
#include "desktop/navigation/media_capture.h"
#include "desktop/navigation/new_window.h"
#include "desktop/navigation/open_outside.h"
#include "desktop/navigation/page_load.h"
#include "desktop/tabs/close.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/header.h"
#include "desktop/tabs/offline.h"
#include "desktop/tray/tray.h"

namespace tallowby::desktop {
namespace {

constexpr std::chrono::milliseconds header_refresh_period{400};

}  // namespace

Shell::Shell(config::ShellConfig config, platform::Platform& platform, platform::Runtime& runtime,
             platform::Services services, std::filesystem::path data_dir, const date::time_zone& zone)
    : config_(std::move(config)),
      platform_(platform),
      runtime_(runtime),
      services_(services),
      data_dir_(std::move(data_dir)),
      zone_(zone) {}

std::optional<std::string> Shell::setup() {
  // No windows yet: the application starts without a presence of its own until a tab is shown.
  platform_.set_regular_application(false);
  if (auto error = menus::install(*this)) return error;
  if (auto error = tray::install(*this)) return error;
  runtime_.every(header_refresh_period, [this] {
    runtime_.post_to_main([this] { tabs::refresh_headers(*this); });
  });
  if (!config_.hidden) tabs::show_window(*this, std::nullopt);
  return std::nullopt;
}

agenda::Instant Shell::now() const {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(runtime_.system_now());
}

void Shell::report(std::string_view line) const {
  std::string text(line);
  text += '\n';
  std::cerr << text << std::flush;
}

void Shell::window_close_requested(const std::string& window) {
  if (!state::is_tab_label(window)) return;
  tabs::close_tab(*this, window, nullptr);
}

void Shell::window_focused(const std::string& window) {
  if (!state::is_tab_label(window)) return;
  tabs()->active = window;
}

platform::PolicyAnswer Shell::navigation_requested(const std::string&, const std::string& url, bool) {
  switch (urls::frame_navigation(url)) {
    case urls::FrameNavigation::Allow:
      return platform::PolicyAnswer::Allow;
    case urls::FrameNavigation::OpenOutside:
      navigation::open_outside(*this, url);
      return platform::PolicyAnswer::Deny;
    case urls::FrameNavigation::Block:
      break;
  }
  return platform::PolicyAnswer::Deny;
}

std::optional<std::string> Shell::new_window_requested(const std::string&, const std::string& url,
                                                       const platform::WindowFeatures& features) {
  return navigation::new_window(*this, url, features);
}

void Shell::load_committed(const std::string& view, const std::string& url) {
  navigation::page_load(*this, view, url);
}

void Shell::load_finished(const std::string&) { tabs::refresh_headers(*this); }

void Shell::load_failed(const std::string& view, const std::string& url) {
  tabs::show_offline_page(*this, view, url);
}

void Shell::title_changed(const std::string&) { tabs::refresh_headers(*this); }

void Shell::media_capture_requested(const std::string& view, const std::string& page_url, bool main_frame,
                                    std::function<void(bool allow)> decide) {
  navigation::decide_media_capture(*this, view, page_url, main_frame, std::move(decide));
}

void Shell::menu_action(const std::string& id) { menus::handle(*this, id); }

platform::TerminateAnswer Shell::terminate_requested() { return lifecycle::terminate_requested(*this); }

void Shell::header_action(const std::string& header_view, const std::string& action) {
  tabs::header_action(*this, header_view, action);
}

void Shell::header_window_action(const std::string& header_view, const std::string& operation) {
  const auto tab = state::tab_of_header(header_view);
  if (!tab) return;
  if (operation == "start-dragging") {
    platform_.begin_move_drag(*tab);
  } else if (operation == "toggle-maximize") {
    platform_.toggle_maximize(*tab);
  }
}

}  // namespace tallowby::desktop

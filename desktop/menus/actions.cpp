#include "desktop/menus/actions.h"

#include <optional>
#include <string>
#include <variant>

#include "core/audio/consent.h"
#include "core/menu/app_menu.h"
#include "core/menu/zoom.h"
#include "core/updates/updates.h"
#include "desktop/audio/capture.h"
#include "desktop/bridge/host.h"
#include "desktop/bridge/set_up.h"
#include "desktop/lifecycle/keep_running.h"
#include "desktop/lifecycle/quit.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/header.h"
#include "desktop/tabs/offline.h"
#include "desktop/tray/tray.h"
#include "desktop/updater/updater.h"

namespace tallowby::desktop::menus {
namespace {

using lifecycle::QuitMode;

std::optional<std::string> front_tab(Shell& shell) {
  auto tabs = shell.tabs();
  if (const auto* front = tabs->front()) return front->label;
  return std::nullopt;
}

// The view that reload, developer tools and zoom act on: the focused window's own view (a pop-up
// counts), else the front tab's page.
std::optional<std::string> target_view(Shell& shell) {
  auto& platform = shell.platform();
  if (const auto focused = platform.focused_window(); focused && platform.has_view(*focused)) return focused;
  auto front = front_tab(shell);
  if (front && platform.has_view(*front)) return front;
  return std::nullopt;
}

void on_front_tab(Shell& shell, tabs::PageAction action) {
  if (const auto label = front_tab(shell)) tabs::run_page_action(shell, *label, action);
}

void zoom(Shell& shell, std::string_view id) {
  const auto view = target_view(shell);
  if (!view) return;
  const auto current = shell.platform().zoom(*view);
  if (!current) return;
  if (const auto next = menu::next_zoom(id, *current)) shell.platform().set_zoom(*view, *next);
}

void toggle_login(Shell& shell) {
  auto& login_item = shell.services().login_item;
  const auto enabled = login_item.is_enabled();
  if (enabled.ok() && enabled.value()) {
    login_item.disable();
  } else {
    login_item.enable();
  }
  tray::render(shell);
}

bool update_ready(Shell& shell) { return shell.updates()->phase == updates::UpdatePhase::Ready; }

}  // namespace

std::optional<std::string> install(Shell& shell) {
  if (auto error = shell.platform().install_app_menu(menu::app_menu(), menu::tray_action_ids())) return error;
  sync_update_row(shell);
  sync_audio_items(shell);
  return std::nullopt;
}

void handle(Shell& shell, std::string_view id) {
  constexpr std::string_view open_prefix = "open:";
  if (id.starts_with(open_prefix)) {
    tabs::open_in_tab(shell, id.substr(open_prefix.size()));
    return;
  }
  auto& platform = shell.platform();

  if (id == "quit") {
    lifecycle::begin_closing_every_tab(shell, lifecycle::menu_quit_mode(shell));
  } else if (id == "quit-completely") {
    lifecycle::begin_closing_every_tab(shell, QuitMode::Completely);
  } else if (id == "restart-update") {
    lifecycle::begin_closing_every_tab(shell, QuitMode::Restart);
  } else if (id == menu::app_update_id) {
    if (update_ready(shell)) {
      lifecycle::begin_closing_every_tab(shell, QuitMode::Restart);
    } else {
      updater::check_now(shell);
    }
  } else if (id == "check-updates") {
    updater::check_now(shell);
  } else if (id == "agenda-refresh") {
    tray::start_refresh(shell);
  } else if (id == "show-window") {
    tabs::show_window(shell, std::nullopt);
  } else if (id == "new-tab") {
    auto created = tabs::create_tab(shell, shell.config().start_url.href(), std::nullopt);
    if (!created) shell.report("shell: could not open a tab: " + created.error());
  } else if (id == "home") {
    on_front_tab(shell, tabs::PageAction::Home);
  } else if (id == "back") {
    on_front_tab(shell, tabs::PageAction::Back);
  } else if (id == "forward") {
    on_front_tab(shell, tabs::PageAction::Forward);
  } else if (id == "copy-link") {
    on_front_tab(shell, tabs::PageAction::CopyLink);
  } else if (id == "open-in-browser") {
    on_front_tab(shell, tabs::PageAction::OpenInBrowser);
  } else if (id == "open-clipboard-link") {
    if (const auto label = front_tab(shell)) tabs::open_link_from_clipboard(shell, *label);
  } else if (id == "reload") {
    if (const auto view = target_view(shell)) {
      // A tab goes through its page action, so that an offline page returns to its page.
      if (shell.tabs()->is_tab(*view)) {
        tabs::run_page_action(shell, *view, tabs::PageAction::Reload);
      } else {
        platform.reload(*view);
      }
    }
  } else if (id == "force-reload") {
    if (const auto view = target_view(shell)) platform.step_history(*view, platform::HistoryStep::ReloadFromOrigin);
  } else if (id == "devtools") {
    if (const auto view = target_view(shell)) platform.toggle_inspector(*view);
  } else if (id == "zoom-reset" || id == "zoom-in" || id == "zoom-out") {
    zoom(shell, id);
  } else if (id == "toggle-login") {
    toggle_login(shell);
  } else if (id == "keep-running-after-quit") {
    keep_running::set(shell, !keep_running::is_on(shell.data_dir()));
    tray::render(shell);
  } else if (id == "bridge-set-up") {
    bridge::set_up(shell);
  } else if (id == "bridge-pause") {
    bridge::pause(shell);
  } else if (id == "bridge-resume") {
    bridge::resume(shell);
  } else if (id == "bridge-permissions") {
    bridge::walk_through_permissions(shell);
  } else if (id == menu::stop_computer_audio_id) {
    system_audio::stop_sharing(shell);
  } else if (id == menu::forget_computer_audio_id) {
    system_audio::forget_permission(shell);
  }
  // "row-{n}" ids and anything else do nothing.
}

void sync_update_row(Shell& shell) {
  menu::MenuRows rows;
  {
    auto state = shell.updates();
    rows = updates::update_menu_rows(*state);
  }
  if (rows.empty()) return;
  std::string text;
  bool enabled = false;
  if (const auto* item = std::get_if<menu::Item>(&rows.front())) {
    text = item->label;
    enabled = item->action.has_value();
  } else if (const auto* check = std::get_if<menu::Check>(&rows.front())) {
    text = check->label;
    enabled = true;
  }
  shell.platform().set_app_menu_item(std::string(menu::app_update_id), text, enabled);
}

void sync_audio_items(Shell& shell) {
  shell.platform().set_app_menu_item(std::string(menu::stop_computer_audio_id), std::string(audio::stop_sharing_text),
                                     system_audio::sharing_view(shell).has_value());
}

}  // namespace tallowby::desktop::menus

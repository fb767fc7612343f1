// What the desktop logic needs of the operating system: windows with their web views, dialogs,
// the clipboard, the URL opener, the cookie store, and the application itself. Windows and web
// views are named by their labels ("tab-3", "header-3", "popup-4"); a tab's page view carries the
// tab's label. Every call is made on the main thread. desktop/platform/gtk/ implements it on GTK 3
// and WebKitGTK; tests/desktop/ has a fake.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio/page_protocol.h"
#include "core/calls/call_texts.h"
#include "core/menu/app_menu.h"
#include "core/menu/menu.h"
#include "core/plan/plan.h"
#include "desktop/platform/computer_audio.h"
#include "desktop/platform/page.h"

namespace tallowby::desktop::platform {

// An error is a message; success is the empty optional.
using Error = std::optional<std::string>;

enum class HistoryStep : unsigned char { Back, Forward, ReloadFromOrigin };

// What a page's request for a new window carried: an optional size and position, and the
// engine's handle of the request (a new view must be related to the opener's view).
struct WindowFeatures {
  std::optional<int> x, y;
  std::optional<int> width, height;
  // Opaque to the logic; the backend uses it to build the related view the engine expects.
  std::shared_ptr<void> request;
  // The page asked while handling a click or a key press of the user.
  bool user_gesture = false;
  // What the asking page's view showed when it asked; filled in by the logic.
  std::string opener_url;
  bool sized() const { return width.has_value() && height.has_value(); }
};

// How a service web view (a tab's page or a pop-up) is set up.
struct SiteSpec {
  std::string user_agent;
  std::string link_router_script;  // injected at document start, main frame only
  // Injected at document start, main frame only, with the computer-audio message channel; none
  // when empty.
  std::string system_audio_script;
  // Injected at document start, main frame only, with the calls channel: where the engine has no
  // WebRTC, a page that starts a call says so. None when empty.
  std::string webrtc_stand_in_script;
};

struct TabWindowSpec {
  std::string label;         // window and page view: "tab-{n}"
  std::string header_label;  // header view: "header-{n}"
  std::string title;         // initial window title
  int width = 1440, height = 900;
  int min_width = 960, min_height = 600;
  std::string page_url;      // loaded unless `features` is given (the engine then loads the target)
  std::string header_url;    // the built-in header page
  SiteSpec site;
  std::optional<WindowFeatures> features;
};

struct PopupSpec {
  std::string label;  // "popup-{n}"
  std::string title;
  SiteSpec site;
  WindowFeatures features;  // carries the opener's request
};

// What a dialog is about, which sets its icon: a choice the user makes, something to know, or
// something that went wrong.
enum class DialogKind { Question, Information, Warning };

struct DialogSpec {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // in order; the first is the default
  std::optional<std::string> cancel_button;  // the answer when the dialog is dismissed
  std::optional<std::string> parent;         // window label the dialog is modal to
  DialogKind kind = DialogKind::Question;
};

// The menu-bar (tray) item.
struct TraySpec {
  std::string id;         // "tallowby-agenda"
  std::string tooltip;    // until the first rendering sets one
  std::string icon_png;   // the icon as PNG bytes, for hosts that show no icon by name
  // An icon theme directory of our own and the icon's name in it: a "-symbolic" name, which hosts
  // recolour for their panel.
  std::string icon_theme_path;
  std::string icon_name;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Windows.
  virtual Error create_tab_window(const TabWindowSpec& spec) = 0;
  virtual Error create_popup_window(const PopupSpec& spec) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual bool has_view(const std::string& label) const = 0;
  // Unminimize, show and give focus.
  virtual void present_window(const std::string& label) = 0;
  virtual void destroy_window(const std::string& label) = 0;
  virtual void set_window_title(const std::string& label, const std::string& title) = 0;
  virtual void begin_move_drag(const std::string& label) = 0;
  virtual void toggle_maximize(const std::string& label) = 0;
  // Runs `task` from the event loop once the window's page has ended its first load (loaded or
  // failed), so that work the user cannot see yet neither holds up the window's first frame nor
  // competes with its first page. A window that is gone, or closes or whose page has not loaded
  // within a couple of seconds, runs it all the same.
  virtual void after_first_page(const std::string& label, std::function<void()> task) = 0;

  // Web views.
  virtual void load_url(const std::string& view, const std::string& url) = 0;
  virtual void reload(const std::string& view) = 0;
  virtual void step_history(const std::string& view, HistoryStep step) = 0;
  virtual std::optional<plan::PageSnapshot> page_snapshot(const std::string& view) const = 0;
  // Runs `script` in the page's main frame; `done` gets the result as text (JSON form for
  // values), or nothing when the script failed. Returns false when it cannot even start.
  virtual bool evaluate_script(const std::string& view, const std::string& script,
                               std::function<void(std::optional<std::string>)> done) = 0;
  // Hands a computer-audio result to the page object in the main frame of `view`'s page: `text`
  // for every kind but samples, `samples` (16-bit PCM) for those. Nothing when the view is gone.
  virtual void send_system_audio(const std::string& view, ::tallowby::audio::PageMessage kind, std::string_view text,
                                 std::span<const std::uint8_t> samples) = 0;
  // A channel for the samples of one capture to the page in `view`'s main frame, which the page
  // reads once it is told "started" and drops with its next "ended" or "failed", or a new
  // channel. None when the view is gone or cannot take one; results go by `send_system_audio`.
  virtual std::shared_ptr<SampleChannel> open_sample_channel(const std::string& view) = 0;
  virtual void focus_view(const std::string& view) = 0;
  // The page of the tab or pop-up `view` while its view exists; none otherwise. The page of a
  // view carries its window's label.
  virtual std::unique_ptr<Page> page(const std::string& view);
  virtual std::optional<double> zoom(const std::string& view) const = 0;
  virtual void set_zoom(const std::string& view, double zoom) = 0;

  // The system.
  virtual Error open_outside(const std::string& url) = 0;
  virtual void read_clipboard_text(std::function<void(std::string)> done) = 0;
  virtual Error write_clipboard_text(const std::string& text) = 0;
  // `done` gets the pressed button's text, or `cancel_button` when the dialog was dismissed.
  virtual void show_dialog(const DialogSpec& spec, std::function<void(std::string)> done) = 0;
  // The first cookie named `name` whose domain (leading dots removed) is `host` or a parent of it.
  virtual void read_cookie(const std::string& name, const std::string& host,
                           std::function<void(std::optional<std::string>)> done) = 0;
  // The web engine pages are shown with, and whether it has WebRTC.
  virtual ::tallowby::calls::EngineInfo web_engine() const = 0;
  // Where the user keeps downloaded files (absolute; it may not exist yet).
  virtual std::string download_directory() const = 0;
  // No Dock on Linux: kept as the seam where a platform with one shows or hides it.
  virtual void set_regular_application(bool regular) = 0;
  // Ends the event loop; the process exits with `status`.
  virtual void quit(int status) = 0;
  // Ends the event loop and starts the same executable again with the same arguments, once this
  // process no longer holds the application's name; without "--hidden" when `show_window`.
  virtual void restart(bool show_window) = 0;
  // The answer owed to a termination request answered "later": yes ends the process with status
  // 0, no keeps it running.
  virtual void reply_to_termination(bool yes) = 0;

  // The application menu: built once, shown in tab windows; every command reports its id
  // through Events::menu_action, and so do the `more_actions`, which have no menu item.
  virtual Error install_app_menu(const std::vector<menu::AppSubmenu>& menu,
                                 const std::vector<std::string>& more_actions) = 0;
  // The one application-menu item whose text and state follow the update state.
  virtual void set_app_menu_item(const std::string& id, const std::string& text, bool enabled) = 0;
  // The rows of the application menu's Agenda submenu (those of the menu-bar item); a chosen row
  // reports its id through Events::menu_action.
  virtual void set_app_menu_rows(const std::vector<menu::RenderedItem>& rows) = 0;
  // The focused window (tab or pop-up), when one of ours has focus.
  virtual std::optional<std::string> focused_window() const = 0;
  virtual void toggle_inspector(const std::string& view) = 0;

  // The menu-bar item. Without a tray host on the desktop the item still exists and is offered
  // again when a host appears. Clicks on enabled items report their id through
  // Events::menu_action.
  virtual Error install_tray(const TraySpec& spec) = 0;
  virtual bool has_tray() const = 0;
  virtual void set_tray_text(const std::string& title, const std::string& tooltip) = 0;
  virtual Error set_tray_menu(const std::vector<menu::RenderedItem>& items) = 0;
};

}  // namespace tallowby::desktop::platform

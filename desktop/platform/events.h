// What the platform reports to the desktop logic. The backend calls these on the main thread.
#pragma once

#include <optional>
#include <string>

#include "desktop/platform/platform.h"

namespace tallowby::desktop::platform {

enum class PolicyAnswer : unsigned char { Allow, Deny };

// The answer to the operating system's request to end the application (a signal, the end of the
// session): end now, refuse, or answer later through Platform::reply_to_termination.
enum class TerminateAnswer : unsigned char { Now, Cancel, Later };

class Events {
 public:
  virtual ~Events() = default;

  // Windows. A tab window's close request is always held back; the logic closes it later.
  virtual void window_close_requested(const std::string& window) = 0;
  virtual void window_focused(const std::string& window) = 0;

  // Service web views (tab pages and pop-ups).
  // `user_gesture`: the navigation comes from a click or a key press of the user.
  virtual PolicyAnswer navigation_requested(const std::string& view, const std::string& url, bool main_frame,
                                            bool user_gesture) = 0;
  // Returns the label of the view created for the request (the backend hands it to the engine),
  // or nothing to deny it.
  virtual std::optional<std::string> new_window_requested(const std::string& opener_view, const std::string& url,
                                                          const WindowFeatures& features) = 0;
  // The user chose to open `url` (a link, an image or a video of the page in `view`) in a new
  // window, from the page's context menu.
  virtual void open_in_new_window(const std::string& view, const std::string& url) = 0;
  // The main frame started loading `url`.
  virtual void load_started(const std::string& view, const std::string& url) = 0;
  // The main frame committed to `url` (after redirects).
  virtual void load_committed(const std::string& view, const std::string& url) = 0;
  virtual void load_finished(const std::string& view) = 0;
  // A main-frame load failed; cancelled loads are not reported.
  virtual void load_failed(const std::string& view, const std::string& url) = 0;
  // What a header shows of the page changed: its title, its address, whether it loads, or its
  // history.
  virtual void page_state_changed(const std::string& view) = 0;
  // A page asks for the camera or microphone. `main_frame` is true only when the engine says the
  // page's main frame asked; false when a sub-frame asked or the engine does not tell.
  virtual void media_capture_requested(const std::string& view, const std::string& page_url, bool main_frame,
                                       std::function<void(bool allow)> decide) = 0;
  // The engine's process behind `view` (showing `url`) ended, crashed or killed; the view is blank.
  virtual void web_process_terminated(const std::string& view, const std::string& url) = 0;
  // A page posted `body` to the computer-audio channel. `main_frame` is true only when the
  // message comes from the view's main frame; `page_url` is the URL of the frame that posted.
  virtual void system_audio_message(const std::string& view, const std::string& body, bool main_frame,
                                    const std::string& page_url) = 0;
  // A page started a call (it constructed RTCPeerConnection) and the engine has no WebRTC.
  // `main_frame` and `page_url` as for `system_audio_message`.
  virtual void webrtc_wanted(const std::string& view, bool main_frame, const std::string& page_url) = 0;
  // The view is gone: its window closed, or the engine let it go.
  virtual void view_closed(const std::string& view) = 0;
  // A page starts downloading `url`; the answer is the file to write (an absolute path), or nothing
  // to refuse it. `suggested_name` is the server's or the page's name for it, not to be trusted.
  virtual std::optional<std::string> download_requested(const std::string& view, const std::string& url,
                                                        const std::string& suggested_name) = 0;
  // A download that was given `destination` ended: complete, or failed with `error`.
  virtual void download_finished(const std::string& destination) = 0;
  virtual void download_failed(const std::string& destination, const std::string& error) = 0;

  // The application.
  // A command of the application menu or a click on an enabled tray item, by its menu id.
  virtual void menu_action(const std::string& id) = 0;
  // A tray host (a StatusNotifierWatcher) appeared on the session bus, or there is none.
  virtual void tray_host_changed(bool present) = 0;
  virtual TerminateAnswer terminate_requested() = 0;
  // The tab the user is looking at, if any: what the application menu's standard items act on
  // while none of the application's windows has focus.
  virtual std::optional<std::string> front_tab() = 0;

  // Header views.
  virtual void header_action(const std::string& header_view, const std::string& action) = 0;
  virtual void header_window_action(const std::string& header_view, const std::string& operation) = 0;
  // The header page has loaded: from now on it takes the states sent to it.
  virtual void header_loaded(const std::string& header_view) = 0;
};

}  // namespace tallowby::desktop::platform

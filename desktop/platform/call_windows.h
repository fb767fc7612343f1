// Call windows: a page shown by a browser that has WebRTC, where the shell's own web engine has
// none. desktop/platform/linux/call_window/ runs one in a Chromium-family browser driven over its
// DevTools pipe; tests use a fake. Every call is made on the main thread, and every event is
// reported there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/page.h"

namespace tallowby::desktop::platform {

struct CallCookie {
  std::string name;
  std::string value;
  std::string url;     // the cookie is set as that address's server would set it
  std::string domain;  // empty: for the address's host only; else for the domain and its subdomains
  bool secure = false;
};

// One call shown in a call window. Every load starts from nothing of the calls before it: the
// window's cookies and the storage of `clear_origins` are cleared and its permissions reset, then
// `cookies` are set and the camera and microphone granted before `url` loads.
struct CallPage {
  std::string url;
  std::vector<CallCookie> cookies;
  std::vector<std::string> clear_origins;
  // Camera and microphone are granted to this origin's page in the main frame, and to no frame of
  // another origin it embeds; empty grants nothing (every page asks).
  std::string media_origin;
};

struct CallWindowSpec {
  std::string label;               // "call-{n}"
  std::string browser;             // the browser program, absolute
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;  // on top of the shell's own
  std::string log;                 // the browser's own output goes here
  CallPage page;                   // loaded once the window is set up
  // Run at the start of every document of the main frame, before the page's own scripts.
  std::string page_script;
  // The name of the function through which the main frame's script posts to the shell.
  std::string channel;
};

class CallWindowEvents {
 public:
  virtual ~CallWindowEvents() = default;
  // The main frame committed to `url`.
  virtual void call_window_committed(const std::string& label, const std::string& url) = 0;
  // The main frame is about to load `url`; false keeps the page it shows.
  virtual bool call_window_navigation(const std::string& label, const std::string& url) = 0;
  // The page asked for a new window on `url` (the window is never made).
  virtual void call_window_open_requested(const std::string& label, const std::string& url, bool user_gesture) = 0;
  // A page posted `body` through the channel. `main_frame` is true only for the main frame's own
  // document; `origin` is the origin of the document that posted.
  virtual void call_window_message(const std::string& label, const std::string& body, bool main_frame,
                                   const std::string& origin) = 0;
  // The window is gone: closed by the user or the shell, or its browser ended or crashed.
  // `reason` is empty for a close, else what went wrong.
  virtual void call_window_closed(const std::string& label, const std::string& reason) = 0;
};

class CallWindows {
 public:
  virtual ~CallWindows() = default;
  // Starts the browser for `spec`. The error is why it could not start; otherwise the window's
  // events follow, ending with `call_window_closed`.
  virtual std::optional<std::string> open(const CallWindowSpec& spec) = 0;
  virtual bool is_open(const std::string& label) const = 0;
  // The address the window's main frame last committed in the current call; empty before.
  virtual std::string committed_url(const std::string& label) const = 0;
  // The page of call window `label` while it is open; none otherwise. Its engine takes the
  // samples of computer audio in scripts, as base64 text.
  virtual std::unique_ptr<Page> page(const std::string& label);
  // Runs `script` in the main frame's current document; `done` gets the result in JSON form, or
  // nothing when the script failed or the window went. Returns false when it cannot even start.
  virtual bool evaluate(const std::string& label, const std::string& script,
                        std::function<void(std::optional<std::string>)> done) = 0;
  // Loads another call in the open window, as `open` loads the first.
  virtual void load(const std::string& label, const CallPage& page) = 0;
  virtual void navigate(const std::string& label, const std::string& url) = 0;
  virtual void raise(const std::string& label) = 0;
  // Closes the window without asking the page, and ends its browser and every process of it.
  virtual void close(const std::string& label) = 0;
};

}  // namespace tallowby::desktop::platform

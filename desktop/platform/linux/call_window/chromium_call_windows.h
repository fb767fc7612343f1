// Call windows in a Chromium-family browser: one browser process per window, with the window's
// own profile, driven over its DevTools pipe. The page's session, its document-start script and
// its channel to the shell are set up before the call's page loads; navigations of the main frame
// are asked for, window requests are reported and their windows closed; the end of the browser,
// whatever the cause, is reported once and leaves none of its processes behind.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desktop/platform/call_windows.h"
#include "desktop/platform/processes.h"
#include "desktop/platform/runtime.h"

namespace tallowby::desktop::platform::os {

class ChromiumCallWindows final : public CallWindows {
 public:
  // Events reach the main thread through `runtime`, which must outlive this object.
  ChromiumCallWindows(Processes& processes, Runtime& runtime);
  ~ChromiumCallWindows() override;

  // From now on events go to `events`, which must outlive the windows or `detach`.
  void attach(CallWindowEvents& events) { events_ = &events; }
  void detach();
  // Ends every browser: asks each to close, waits at most `grace` for them, then kills what is left.
  void close_all(std::chrono::milliseconds grace);

  std::optional<std::string> open(const CallWindowSpec& spec) override;
  bool is_open(const std::string& label) const override;
  std::string committed_url(const std::string& label) const override;
  bool evaluate(const std::string& label, const std::string& script,
                std::function<void(std::optional<std::string>)> done) override;
  void load(const std::string& label, const CallPage& page) override;
  void navigate(const std::string& label, const std::string& url) override;
  void raise(const std::string& label) override;
  void close(const std::string& label) override;

  struct Window;

 private:
  friend struct Window;
  void finish(const std::shared_ptr<Window>& window, const std::string& reason);

  Processes& processes_;
  Runtime& runtime_;
  CallWindowEvents* events_ = nullptr;
  std::map<std::string, std::shared_ptr<Window>> windows_;
  // Shared with work queued for the main thread, which may run after this object has gone.
  std::shared_ptr<bool> attached_ = std::make_shared<bool>(true);
};

}  // namespace tallowby::desktop::platform::os

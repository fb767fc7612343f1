// What the user reads about calls: the web engine line of `tallowby --version` and the dialog
// that offers a call window when the engine has no WebRTC.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/calls/call_browser.h"

namespace tallowby::calls {

// The web engine pages are shown with.
struct EngineInfo {
  std::string name;     // "WebKitGTK"
  std::string version;  // "2.50.6"
  bool webrtc = false;
};

// "WebKitGTK 2.50.6, without WebRTC" (or "with WebRTC").
std::string engine_text(const EngineInfo& engine);

inline constexpr std::string_view open_call_window_button = "Open Call Window";
inline constexpr std::string_view open_in_browser_button = "Open in Browser";
inline constexpr std::string_view cancel_button = "Cancel";

struct CallDialogTexts {
  std::string primary;
  std::string secondary;
  std::vector<std::string> buttons;  // the first is the default
  std::string cancel;                // the answer of a dismissed dialog
};

// The offer made when a page starts a call the engine cannot make: a call window in `browser`
// when one is installed, else the default browser.
CallDialogTexts call_dialog(const EngineInfo& engine, const std::optional<CallBrowser>& browser);

inline constexpr std::string_view ok_button = "OK";

// Told in the window of the tab the call came from: the call window's browser ended before the
// call's page loaded, and the call went to the default browser instead.
CallDialogTexts call_window_failed(std::string_view browser_name);
// The call window showed a page that is not the service's and was closed.
CallDialogTexts call_window_left(std::string_view address);

}  // namespace tallowby::calls

#include "core/calls/call_texts.h"

namespace tallowby::calls {

std::string engine_text(const EngineInfo& engine) {
  std::string text = engine.name;
  if (!engine.version.empty()) text.append(" ").append(engine.version);
  text.append(engine.webrtc ? ", with WebRTC" : ", without WebRTC");
  return text;
}

CallDialogTexts call_dialog(const EngineInfo& engine, const std::optional<CallBrowser>& browser) {
  CallDialogTexts texts;
  texts.primary = "This call needs a browser engine with WebRTC";
  std::string engine_name = engine.name;
  if (!engine.version.empty()) engine_name.append(" ").append(engine.version);
  texts.secondary = engine_name + ", the web engine that shows Tallowby's pages on this computer, has no WebRTC, so "
                                  "calls cannot run in this window. ";
  if (browser) {
    texts.secondary += "Open Call Window opens the call in a window of " + browser->name +
                       ", signed in as you are here, where you can also share your computer's audio. ";
    texts.buttons = {std::string(open_call_window_button), std::string(cancel_button)};
  } else {
    texts.secondary +=
        "No Chromium-family browser is installed for a call window: Open in Browser opens the call in your default "
        "web browser, where you may need to sign in again. ";
    texts.buttons = {std::string(open_in_browser_button), std::string(cancel_button)};
  }
  texts.secondary += "Cancel leaves the page as it is.";
  texts.cancel = std::string(cancel_button);
  return texts;
}

CallDialogTexts call_window_failed(std::string_view browser_name) {
  return {"The call window could not start",
          std::string(browser_name) +
              " ended before the call loaded, so the call opened in your default web browser, where you may need to "
              "sign in again.",
          {std::string(ok_button)},
          std::string(ok_button)};
}

CallDialogTexts call_window_left(std::string_view address) {
  return {"The call window was closed",
          "It showed a page that is not Tallowby's (" + std::string(address) +
              "), so it was closed. Open the call again from its page.",
          {std::string(ok_button)},
          std::string(ok_button)};
}

}  // namespace tallowby::calls

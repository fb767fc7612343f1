#include "desktop/navigation/media_capture.h"

#include <utility>

#include "core/url/url.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::navigation {
namespace {

constexpr std::string_view allow_button = "Allow";
constexpr std::string_view deny_button = "Deny";

}  // namespace

void decide_media_capture(Shell& shell, const std::string& view, const std::string& page_url, bool main_frame,
                          std::function<void(bool allow)> decide) {
  const auto parsed = url::parse(page_url);
  if (parsed && parsed->host &&
      shell.config().policy.grants_media_capture(page_url, main_frame)) {
    decide(true);
    return;
  }

  const std::string who = parsed && parsed->host && !parsed->host->empty() ? *parsed->host : "This page";
  platform::DialogSpec dialog;
  dialog.title = "Allow access to your camera and microphone?";
  dialog.message = who + " asks to use your camera or microphone.";
  // The safe answer is the default one and the one a dismissed dialog gives.
  dialog.buttons = {std::string(deny_button), std::string(allow_button)};
  dialog.cancel_button = std::string(deny_button);
  if (shell.platform().has_window(view)) dialog.parent = view;
  shell.platform().show_dialog(dialog, [&shell, decide = std::move(decide)](std::string answer) mutable {
    const bool allow = answer == allow_button;
    shell.runtime().post_to_main([decide = std::move(decide), allow] { decide(allow); });
  });
}

}  // namespace tallowby::desktop::navigation

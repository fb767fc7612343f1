#include "desktop/calls/offer.h"

#include <utility>

#include "core/calls/call_texts.h"
#include "desktop/calls/call_window.h"
#include "desktop/outside/open_outside.h"
#include "desktop/platform/files.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::calls {

namespace core = ::tallowby::calls;

std::optional<core::CallBrowser> installed_call_browser(Shell& shell) {
  const auto path = shell.services().processes.environment_variable("PATH").value_or("");
  return core::find_call_browser(path, [](const std::string& file) { return files::is_executable_file(file); });
}

void webrtc_wanted(Shell& shell, const std::string& view, bool main_frame, const std::string& page_url) {
  if (!shell.config().policy.grants_media_capture(page_url, main_frame)) return;
  auto& platform = shell.platform();
  if (!platform.has_view(view)) return;
  if (!shell.calls()->offered.insert(view).second) return;

  const auto browser = installed_call_browser(shell);
  const auto texts = core::call_dialog(platform.web_engine(), browser);
  platform::DialogSpec dialog;
  dialog.title = texts.primary;
  dialog.message = texts.secondary;
  dialog.buttons = texts.buttons;
  dialog.cancel_button = texts.cancel;
  if (platform.has_window(view)) dialog.parent = view;
  platform.show_dialog(dialog, [&shell, view, page_url](std::string answer) {
    shell.runtime().post_to_main([&shell, view, page_url, answer = std::move(answer)] {
      if (answer == core::open_call_window_button) {
        open_call_window(shell, page_url, view);
      } else if (answer == core::open_in_browser_button) {
        outside::open_outside(shell, page_url);
      }
    });
  });
}

void page_changed(Shell& shell, const std::string& view) { shell.calls()->offered.erase(view); }

}  // namespace tallowby::desktop::calls

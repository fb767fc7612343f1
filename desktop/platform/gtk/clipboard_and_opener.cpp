// What leaves the shell through the desktop: the clipboard and the default handlers of URLs.
#include <functional>
#include <memory>
#include <string>

#include "desktop/platform/gtk/view_entries.h"

namespace tallowby::desktop::platform::gtk {
namespace {

void clipboard_text_arrived(GtkClipboard*, const char* text, gpointer data) {
  std::unique_ptr<std::function<void(std::string)>> done(static_cast<std::function<void(std::string)>*>(data));
  (*done)(text_or_empty(text));
}

}  // namespace

Error GtkPlatform::open_outside(const std::string& url) {
  GdkDisplay* display = gdk_display_get_default();
  auto context = display ? ObjectRef<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display))
                         : ObjectRef<GdkAppLaunchContext>();
  GError* raw_error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr,
                                         &raw_error)) {
    const GErrorPtr error(raw_error);
    return std::string(error ? error->message : "no application handles it");
  }
  return std::nullopt;
}

void GtkPlatform::read_clipboard_text(std::function<void(std::string)> done) {
  auto* callback = new std::function<void(std::string)>(while_attached(std::move(done)));
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clipboard_text_arrived, callback);
}

Error GtkPlatform::write_clipboard_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return Error("no clipboard");
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  return std::nullopt;
}

}  // namespace tallowby::desktop::platform::gtk

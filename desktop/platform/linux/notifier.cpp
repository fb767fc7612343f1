#include "desktop/platform/linux/notifier.h"

#include <libnotify/notify.h>

#include <mutex>
#include <string_view>
#include <utility>

#include "core/text/markup.h"

namespace tallowby::desktop::platform::os {
namespace {

// libnotify creates its bus proxy lazily in unguarded globals, so concurrent first calls would
// race; notifications are rare enough to go out one at a time.
std::mutex& notify_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Whether the server reads markup in bodies (it lists "body-markup" among its capabilities); asked
// at each notification, since the server may be replaced while the shell runs.
bool server_reads_markup() {
  GList* capabilities = notify_get_server_caps();
  bool found = false;
  for (GList* item = capabilities; item != nullptr; item = item->next) {
    if (item->data != nullptr && std::string_view(static_cast<const char*>(item->data)) == "body-markup") found = true;
  }
  g_list_free_full(capabilities, g_free);
  return found;
}

}  // namespace

LibnotifyNotifier::LibnotifyNotifier(std::string app_name, std::string icon_name)
    : app_name_(std::move(app_name)), icon_name_(std::move(icon_name)) {}

std::optional<std::string> LibnotifyNotifier::show(const std::string& summary, const std::string& body) {
  std::lock_guard lock(notify_mutex());
  if (!notify_is_initted() && !notify_init(app_name_.c_str())) {
    return "the notification library could not be initialised";
  }
  // The body is the service's and the artists' text, to be shown as written: escaped for a server
  // that reads markup in bodies, as it is for one that does not.
  const std::string plain_body = server_reads_markup() ? text::escape_markup(body) : body;
  NotifyNotification* notification =
      notify_notification_new(summary.c_str(), plain_body.empty() ? nullptr : plain_body.c_str(),
                              icon_name_.empty() ? nullptr : icon_name_.c_str());
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error);
  g_object_unref(notification);
  if (shown) return std::nullopt;
  std::string message = error != nullptr ? error->message : "the notification server did not show it";
  g_clear_error(&error);
  return message;
}

}  // namespace tallowby::desktop::platform::os

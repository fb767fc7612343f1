// Downloads the pages start: the logic decides whether and where, the engine writes the file, and
// the logic hears how it ended.
#include <filesystem>
#include <string>

#include "desktop/platform/gtk/main_loop.h"
#include "desktop/platform/gtk/view_entries.h"

namespace tallowby::desktop::platform::gtk {

std::string GtkPlatform::download_directory() const {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured && *configured) return configured;
  return (std::filesystem::path(g_get_home_dir()) / "Downloads").string();
}

void GtkPlatform::watch_downloads() {
  g_signal_connect(web_data_.context(), "download-started", G_CALLBACK(Handlers::download_started), this);
}

// Called from the download's own signal: the entry goes now, the engine's object a little later.
void GtkPlatform::forget_download(WebKitDownload* download) {
  const auto found = downloads_.find(download);
  if (found == downloads_.end()) return;
  auto entry = std::move(found->second);
  downloads_.erase(found);
  g_signal_handlers_disconnect_by_data(download, entry.get());
  queue_on_main_loop([held = entry->download] {});
}

void GtkPlatform::Handlers::download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& platform = *static_cast<GtkPlatform*>(data);
  auto entry = std::make_unique<Download>();
  entry->platform = &platform;
  entry->download = ObjectRef<WebKitDownload>::share(download);
  Download& added = *entry;
  platform.downloads_[download] = std::move(entry);
  g_signal_connect(download, "decide-destination", G_CALLBACK(download_decide_destination), &added);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed), &added);
  g_signal_connect(download, "finished", G_CALLBACK(download_finished), &added);
}

// The logic's answer is given at once: the page is known now and may be gone later.
gboolean GtkPlatform::Handlers::download_decide_destination(WebKitDownload* download, char* suggested_name,
                                                             gpointer data) {
  auto& entry = *static_cast<Download*>(data);
  GtkPlatform& platform = *entry.platform;
  std::string label;
  if (WebKitWebView* widget = webkit_download_get_web_view(download)) {
    const auto found = platform.views_.find(widget);
    if (found != platform.views_.end() && found->second->kind == ViewKind::Page) label = found->second->label;
  }
  std::optional<std::string> destination;
  if (platform.events_ && !label.empty()) {
    const auto url = text_or_empty(webkit_uri_request_get_uri(webkit_download_get_request(download)));
    destination = platform.events_->download_requested(label, url, text_or_empty(suggested_name));
  }
  if (!destination) {
    webkit_download_cancel(download);
    return TRUE;
  }
  entry.destination = *destination;
  // The name was chosen free; a file that appears there meanwhile is not overwritten.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, destination->c_str());
  return TRUE;
}

void GtkPlatform::Handlers::download_failed(WebKitDownload*, GError* error, gpointer data) {
  auto& entry = *static_cast<Download*>(data);
  entry.failed = true;
  GtkPlatform& platform = *entry.platform;
  if (entry.destination.empty() || !platform.events_) return;
  const std::string destination = entry.destination;
  platform.events_->download_failed(destination, error ? error->message : "the download failed");
}

// Follows "failed" when the download failed.
void GtkPlatform::Handlers::download_finished(WebKitDownload* download, gpointer data) {
  auto& entry = *static_cast<Download*>(data);
  GtkPlatform& platform = *entry.platform;
  const std::string destination = entry.destination;
  const bool failed = entry.failed;
  platform.forget_download(download);
  if (failed || destination.empty() || !platform.events_) return;
  platform.events_->download_finished(destination);
}

}  // namespace tallowby::desktop::platform::gtk

#include "desktop/platform/gtk/gtk_platform.h"

#include <utility>

#include "desktop/platform/gtk/main_loop.h"
#include "desktop/platform/gtk/engine_info.h"
#include "desktop/platform/gtk/view_entries.h"

namespace tallowby::desktop::platform::gtk {

void GtkPlatform::prepare_application(GtkApplication* application) { TerminationWatch::join_session(application); }

GtkPlatform::GtkPlatform(GtkApplication* application, const std::filesystem::path& data_dir,
                         const std::filesystem::path& web_extensions_dir, PagesProcess pages_process)
    : application_(application),
      web_data_(data_dir, web_extensions_dir),
      pages_process_holder_(pages_process == PagesProcess::now ? start_pages_process(web_data_.context())
                                                               : ObjectRef<WebKitWebView>()),
      app_menu_(application, AppMenuBar::Handlers{
                                 .command =
                                     [this](const std::string& id) {
                                       if (events_) events_->menu_action(std::string(id));
                                     },
                                 .standard = [this](menu::StandardItem item) { run_standard_item(item); },
                                 .focus_window = [this](const std::string& window) { present_window(window); },
                             }) {
  header_settings_ = make_header_settings();
  watch_downloads();
  // The windows' own chrome (the menu bar, dialogs) in the theme's dark variant, as dark as the
  // header and the pages below it.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
}

GtkPlatform::~GtkPlatform() {
  detach();
  g_signal_handlers_disconnect_by_data(web_data_.context(), this);
  // Nobody is left to hear how they end.
  for (auto& [download, entry] : downloads_) g_signal_handlers_disconnect_by_data(download, entry.get());
  for (auto& [download, entry] : downloads_) webkit_download_cancel(download);
  downloads_.clear();
  if (about_dialog_) {
    g_signal_handlers_disconnect_by_data(about_dialog_.get(), this);
    gtk_widget_destroy(about_dialog_.get());
    about_dialog_.reset();
  }
  release_pages_process_holder();
  // Windows first (their views go with them), then views still waiting for a window.
  while (!windows_.empty()) {
    auto widget = windows_.begin()->second->widget;
    forget_window(windows_.begin()->first);
    gtk_widget_destroy(widget.get());
  }
  while (!views_.empty()) {
    auto widget = views_.begin()->second->widget;
    forget_view(*views_.begin()->second);
    gtk_widget_destroy(GTK_WIDGET(widget.get()));
  }
}

void GtkPlatform::attach(Events& events) {
  events_ = &events;
  attached_ = std::make_shared<bool>(true);
  termination_.reset();
  termination_ = std::make_unique<TerminationWatch>(
      application_, [this] { return events_ ? events_->terminate_requested() : TerminateAnswer::Now; },
      [this] { quit(0); });
}

void GtkPlatform::detach() {
  events_ = nullptr;
  *attached_ = false;
  termination_.reset();
}

GtkPlatform::View* GtkPlatform::find_view(const std::string& label) const {
  const auto found = labelled_views_.find(label);
  return found == labelled_views_.end() ? nullptr : found->second;
}

GtkPlatform::Window* GtkPlatform::find_window(const std::string& label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

WebKitWebView* GtkPlatform::any_view_of(ViewKind kind) const {
  for (const auto& [widget, view] : views_) {
    if (view->kind == kind) return widget;
  }
  return nullptr;
}

void GtkPlatform::forget_view(View& view) {
  stop_waiting(view);
  g_signal_handlers_disconnect_by_data(view.widget.get(), &view);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view.widget.get()), &view);
  if (view.channels) g_signal_handlers_disconnect_by_data(view.channels.get(), &view);
  for (auto& decision : view.held_decisions) webkit_policy_decision_ignore(decision.get());
  view.held_decisions.clear();
  if (!view.label.empty()) {
    const auto found = labelled_views_.find(view.label);
    if (found != labelled_views_.end() && found->second == &view) labelled_views_.erase(found);
  }
  const std::string label = view.label;
  WebKitWebView* key = view.widget.get();
  views_.erase(key);
  if (events_ && !label.empty()) events_->view_closed(label);
}

void GtkPlatform::forget_window(const std::string& label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  g_signal_handlers_disconnect_by_data(found->second->widget.get(), found->second.get());
  if (found->second->tab) app_menu_.remove_window(label);
  windows_.erase(found);
}

// Destroying a web view from inside one of its own signal handlers is unsafe: it is taken out of
// the platform's books now and destroyed from the main loop.
void GtkPlatform::discard_view_later(View& view) {
  auto widget = view.widget;
  forget_view(view);
  queue_on_main_loop([widget] { gtk_widget_destroy(GTK_WIDGET(widget.get())); });
}

void GtkPlatform::read_cookie(const std::string& name, const std::string& host,
                              std::function<void(std::optional<std::string>)> done) {
  web_data_.read_cookie(name, host, while_attached(std::move(done)));
}

// No Dock on Linux: the application is neither shown nor hidden by it. Kept for a platform that
// has one; see docs/decisions.md for what keeps the process alive.
void GtkPlatform::set_regular_application(bool regular) { regular_ = regular; }

void GtkPlatform::quit(int status) {
  exit_status_ = status;
  g_application_quit(G_APPLICATION(application_));
}

void GtkPlatform::restart(bool show_window) {
  restart_requested_ = true;
  restart_shows_window_ = show_window;
  // The name is given up before the loop ends, so that the next start becomes the primary
  // instance instead of handing over to this one on its way out.
  GApplication* application = G_APPLICATION(application_);
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  const char* id = g_application_get_application_id(application);
  if (bus && id) {
    GError* raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error);
    const GErrorPtr error(raw_error);
    if (reply) g_variant_unref(reply);
    if (error) g_printerr("shell: could not release the application's name: %s\n", error->message);
  }
  quit(0);
}

void GtkPlatform::reply_to_termination(bool yes) {
  if (termination_) termination_->settle();
  if (yes) quit(0);
}

Error GtkPlatform::install_tray(const TraySpec& spec) {
  std::string error;
  tray_ = TrayItem::create({spec.id, spec.tooltip, spec.icon_png, spec.icon_theme_path, spec.icon_name},
                           [this](const std::string& id) {
                             if (events_) events_->menu_action(id);
                           },
                           [this](bool present) {
                             if (events_) events_->tray_host_changed(present);
                           },
                           &error);
  if (!tray_) return error;
  return std::nullopt;
}

bool GtkPlatform::has_tray() const { return tray_ != nullptr; }

void GtkPlatform::set_tray_text(const std::string& title, const std::string& tooltip) {
  if (tray_) tray_->set_text(title, tooltip);
}

Error GtkPlatform::set_tray_menu(const std::vector<menu::RenderedItem>& items) {
  if (!tray_) return Error("no menu-bar item");
  return tray_->set_menu(items);
}

::tallowby::calls::EngineInfo GtkPlatform::web_engine() const { return engine_info(); }

}  // namespace tallowby::desktop::platform::gtk

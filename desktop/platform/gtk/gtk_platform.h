// The desktop logic's platform on GTK 3 and WebKitGTK: one GtkApplicationWindow per tab holding a
// header web view above the page web view, pop-up windows holding a page view, dialogs, the
// clipboard, the URL opener, the cookie store, the application menu and the requests to end the
// application. It reports what happens to an attached platform::Events; every call and every
// report is made on the main thread. Its parts live in files of their own: windows.cpp,
// web_views.cpp, web_view_settings.cpp, view_signals.cpp, dialogs.cpp, standard_items.cpp and
// clipboard_and_opener.cpp; gtk_platform.cpp keeps its lifetime, its books and the application.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/platform/events.h"
#include "desktop/platform/gtk/app_menu.h"
#include "desktop/platform/gtk/object_ref.h"
#include "desktop/platform/gtk/tray_item.h"
#include "desktop/platform/gtk/termination.h"
#include "desktop/platform/gtk/web_data.h"
#include "desktop/platform/platform.h"

namespace tallowby::desktop::platform::gtk {

class GtkPlatform final : public platform::Platform {
 public:
  // `data_dir` holds the engine's website data and the cookie store; it must exist.
  // `web_extensions_dir` holds the web process side of the pages' channels.
  // Whether the pages' web process starts with the platform, before a page needs it. In the
  // engine's sandbox its start (the bus proxy, bubblewrap, the engine's own) takes longer than
  // anything the shell does before its first page loads, so a start that shows a window begins it
  // first; the first page view takes it over.
  enum class PagesProcess : bool { with_first_page, now };
  GtkPlatform(GtkApplication* application, const std::filesystem::path& data_dir,
              const std::filesystem::path& web_extensions_dir,
              PagesProcess pages_process = PagesProcess::with_first_page);
  ~GtkPlatform() override;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  // Sets up what must be set before the application registers (taking part in the session, so
  // that its end is reported); call it right after creating the application.
  static void prepare_application(GtkApplication* application);

  // Nothing is reported before attach or after detach, and answers to earlier requests
  // (scripts, dialogs, the clipboard, cookies) that arrive after detach are dropped.
  void attach(Events& events);
  void detach();
  // The status quit() was given; 0 when the application ended another way.
  int exit_status() const { return exit_status_; }
  // Whether the loop ended through restart(): the caller then starts the executable again.
  bool restart_requested() const { return restart_requested_; }
  bool restart_shows_window() const { return restart_shows_window_; }

  Error create_tab_window(const TabWindowSpec& spec) override;
  Error create_popup_window(const PopupSpec& spec) override;
  bool has_window(const std::string& label) const override;
  bool has_view(const std::string& label) const override;
  void present_window(const std::string& label) override;
  void destroy_window(const std::string& label) override;
  void set_window_title(const std::string& label, const std::string& title) override;
  void begin_move_drag(const std::string& label) override;
  void toggle_maximize(const std::string& label) override;
  void after_first_page(const std::string& label, std::function<void()> task) override;

  void load_url(const std::string& view, const std::string& url) override;
  void reload(const std::string& view) override;
  void step_history(const std::string& view, HistoryStep step) override;
  std::optional<plan::PageSnapshot> page_snapshot(const std::string& view) const override;
  bool evaluate_script(const std::string& view, const std::string& script,
                       std::function<void(std::optional<std::string>)> done) override;
  void send_system_audio(const std::string& view, ::tallowby::audio::PageMessage kind, std::string_view text,
                         std::span<const std::uint8_t> samples) override;
  std::shared_ptr<SampleChannel> open_sample_channel(const std::string& view) override;
  void focus_view(const std::string& view) override;
  std::optional<double> zoom(const std::string& view) const override;
  void set_zoom(const std::string& view, double zoom) override;

  Error open_outside(const std::string& url) override;
  void read_clipboard_text(std::function<void(std::string)> done) override;
  Error write_clipboard_text(const std::string& text) override;
  void show_dialog(const DialogSpec& spec, std::function<void(std::string)> done) override;
  void read_cookie(const std::string& name, const std::string& host,
                   std::function<void(std::optional<std::string>)> done) override;
  std::string download_directory() const override;
  ::tallowby::calls::EngineInfo web_engine() const override;
  void set_regular_application(bool regular) override;
  void quit(int status) override;
  void restart(bool show_window) override;
  void reply_to_termination(bool yes) override;

  Error install_app_menu(const std::vector<menu::AppSubmenu>& menu,
                         const std::vector<std::string>& more_actions) override;
  void set_app_menu_item(const std::string& id, const std::string& text, bool enabled) override;
  void set_app_menu_rows(const std::vector<menu::RenderedItem>& rows) override;
  std::optional<std::string> focused_window() const override;
  void toggle_inspector(const std::string& view) override;

  Error install_tray(const TraySpec& spec) override;
  bool has_tray() const override;
  void set_tray_text(const std::string& title, const std::string& tooltip) override;
  Error set_tray_menu(const std::vector<menu::RenderedItem>& items) override;

 private:
  enum class ViewKind : unsigned char { Header, Page };
  struct View;
  struct Window;
  struct WindowRequest;
  struct SiteProfile;
  struct Handlers;
  struct Download;

  View* find_view(const std::string& label) const;
  Window* find_window(const std::string& label) const;
  WebKitWebView* any_view_of(ViewKind kind) const;
  static ObjectRef<WebKitSettings> make_header_settings();
  const SiteProfile& site_profile(const SiteSpec& site);
  static ObjectRef<WebKitUserContentManager> page_channels(const SiteProfile& profile);
  View& add_view(ViewKind kind, ObjectRef<WebKitWebView> widget);
  View& make_header_view();
  // Ends a header's wait for its tab's page; the page it waited to load, or nothing.
  static std::string stop_waiting(View& header);
  // Loads a header's page that waited for its tab's page; nothing when it no longer waits.
  void start_header(View& header);
  static ObjectRef<WebKitWebView> start_pages_process(WebKitWebContext* context);
  View& make_page_view(const SiteSpec& site);
  void release_pages_process_holder();
  View& make_requested_view(WebKitWebView* opener, const std::string& url);
  View* take_requested_view(const WindowFeatures& features, const SiteSpec& site);
  void label_view(View& view, const std::string& label, const std::string& window);
  void settle_held_decisions(View& view, bool allowed);
  void connect_window(Window& window);
  void forget_view(View& view);
  void forget_window(const std::string& label);
  void discard_view_later(View& view);
  Window* active_window() const;
  WebKitWebView* focused_view_of(const Window& window) const;
  void run_standard_item(menu::StandardItem item);
  void watch_downloads();
  void forget_download(WebKitDownload* download);
  void show_about();
  // Wraps a callback so that it is dropped once the platform is detached.
  template <typename F>
  auto while_attached(F callback) const;

  GtkApplication* application_;
  WebData web_data_;
  // A view of no page, holding the pages' web process until the first page view shares it.
  ObjectRef<WebKitWebView> pages_process_holder_;
  ObjectRef<WebKitSettings> header_settings_;
  std::vector<std::unique_ptr<SiteProfile>> site_profiles_;
  std::map<WebKitWebView*, std::unique_ptr<View>> views_;
  std::map<std::string, View*> labelled_views_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::map<WebKitDownload*, std::unique_ptr<Download>> downloads_;
  Events* events_ = nullptr;
  std::shared_ptr<bool> attached_ = std::make_shared<bool>(false);
  bool regular_ = false;
  int exit_status_ = 0;
  bool restart_requested_ = false;
  bool restart_shows_window_ = false;
  AppMenuBar app_menu_;
  std::unique_ptr<TerminationWatch> termination_;
  std::unique_ptr<TrayItem> tray_;
  ObjectRef<GtkWidget> about_dialog_;
};

}  // namespace tallowby::desktop::platform::gtk

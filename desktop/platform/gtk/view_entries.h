// The GTK platform's own records of its web views and windows, and the signal handlers that
// connect them to the engine and the toolkit. Private to desktop/platform/gtk.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/plan/plan.h"
#include "desktop/platform/gtk/gtk_platform.h"
#include "desktop/platform/gtk/object_ref.h"

namespace tallowby::desktop::platform::gtk {

inline constexpr int header_height = static_cast<int>(plan::HEADER_HEIGHT);
inline constexpr char header_action_channel[] = "header_action";
inline constexpr char header_window_channel[] = "header_window";

struct GdkEventDeleter {
  void operator()(GdkEvent* event) const noexcept { gdk_event_free(event); }
};

inline std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

struct GtkPlatform::View {
  GtkPlatform* platform = nullptr;
  ViewKind kind = ViewKind::Page;
  ObjectRef<WebKitWebView> widget;
  std::string label;  // empty while the view waits for the answer to a page's window request
  std::string window;
  // Page views: the address of the document shown, from its last commit; empty before the first.
  // webkit_web_view_get_uri is the address being loaded during a load, while the document that
  // posts, asks or downloads is still the previous one: every origin decision reads this instead.
  std::string committed_uri;
  // Page views: the number of the main frame's newest document, as its web process announced it;
  // 0 before the first. Channel posts of any other document are dropped.
  guint64 document = 0;
  // The scripts and message channels the view's page runs with: each header has its own (the
  // engine does not say which view sent a script message); a view made for a page's window request
  // shares its opener's, as the engine runs its page with them. Page views also keep the site
  // they were made for.
  ObjectRef<WebKitUserContentManager> channels;
  const SiteProfile* profile = nullptr;
  // Header views: the last primary-button press, from which a move drag starts: the header's
  // message arrives after the press.
  std::unique_ptr<GdkEvent, GdkEventDeleter> last_press;
  bool button_down = false;
  // The first header view: the header page, until the tab's page has loaded (or the wait ran
  // out), so that the page's web process starts alone.
  std::string waiting_url;
  // Page views made for a page's window request: who asked, for what, and the navigation
  // decisions that arrived before the request was answered.
  std::string opener;
  std::string requested_url;
  bool requested_by_gesture = false;
  std::vector<ObjectRef<WebKitPolicyDecision>> held_decisions;
};

struct GtkPlatform::Window {
  GtkPlatform* platform = nullptr;
  std::string label;
  bool tab = false;
  ObjectRef<GtkWidget> widget;
  std::string header;  // tabs only
  std::string page;
};

// What WindowFeatures::request carries for the logic: the view the engine already holds for the
// request, to be put into the window the logic builds for it.
struct GtkPlatform::WindowRequest {
  GtkPlatform* platform = nullptr;
  ObjectRef<WebKitWebView> view;
};

// A download a page started, from the moment the engine announces it until it has ended.
struct GtkPlatform::Download {
  GtkPlatform* platform = nullptr;
  ObjectRef<WebKitDownload> download;
  std::string destination;  // empty until the logic gave one
  bool failed = false;
};

struct GtkPlatform::SiteProfile {
  SiteSpec site;
  ObjectRef<WebKitSettings> settings;
};

// The engine's and the toolkit's signal handlers. Each receives the View or Window it was
// connected with; the entry lives until its widget is destroyed or the platform lets it go, and
// its handlers are disconnected before it is freed. Handlers copy what they need before they
// report an event, since the logic may close the very window whose event it is handling.
struct GtkPlatform::Handlers {
  static void answer_navigation(GtkPlatform& platform, const std::string& label, WebKitPolicyDecision* decision);
  static void web_process_terminated(WebKitWebView* widget, WebKitWebProcessTerminationReason, gpointer data);
  static gboolean page_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* page_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data);
  static void page_ready_to_show(WebKitWebView* widget, gpointer data);
  static void page_load_changed(WebKitWebView* widget, WebKitLoadEvent event, gpointer data);
  static gboolean page_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data);
  static void page_state_changed(GObject*, GParamSpec*, gpointer data);
  static void page_history_changed(gpointer data);
  static gboolean page_permission_request(WebKitWebView* widget, WebKitPermissionRequest* request, gpointer data);
  static void page_close(WebKitWebView*, gpointer data);
  static void show_header(View& view, bool visible);
  static gboolean page_enter_fullscreen(WebKitWebView*, gpointer data);
  static gboolean page_leave_fullscreen(WebKitWebView*, gpointer data);
  static void view_destroyed(GtkWidget*, gpointer data);
  static gboolean header_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);
  static gboolean header_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void open_in_new_window_activated(GSimpleAction*, GVariant* parameter, gpointer data);
  static gboolean page_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer data);
  static gboolean header_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean header_button_release(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean page_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data);
  static void header_action_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static void header_window_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static void header_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static gboolean window_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void window_active_changed(GObject* object, GParamSpec*, gpointer data);
  static void window_destroyed(GtkWidget*, gpointer data);
  static void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data);
  static gboolean download_decide_destination(WebKitDownload* download, char* suggested_name, gpointer data);
  static void download_failed(WebKitDownload* download, GError* error, gpointer data);
  static void download_finished(WebKitDownload* download, gpointer data);
  static void connect_page(View& view);
  static void connect_header(View& view);
};

template <typename F>
auto GtkPlatform::while_attached(F callback) const {
  return [attached = attached_, callback = std::move(callback)](auto&&... arguments) mutable {
    if (*attached) callback(std::forward<decltype(arguments)>(arguments)...);
  };
}

}  // namespace tallowby::desktop::platform::gtk

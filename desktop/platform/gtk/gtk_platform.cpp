#include "desktop/platform/gtk/gtk_platform.h"

#include <utility>

#include "core/build_config.h"
#include "core/plan/plan.h"
#include "core/urls/urls.h"
#include "desktop/platform/gtk/main_loop.h"
#include "desktop/platform/gtk/message_dialog.h"

namespace tallowby::desktop::platform::gtk {
namespace {

constexpr int header_height = static_cast<int>(plan::HEADER_HEIGHT);
constexpr char header_action_channel[] = "header_action";
constexpr char header_window_channel[] = "header_window";
constexpr int popup_default_width = 800;
constexpr int popup_default_height = 600;
// The header page's own background, shown before its first paint.
constexpr GdkRGBA header_background{0x14 / 255.0, 0x14 / 255.0, 0x14 / 255.0, 1.0};

struct GdkEventDeleter {
  void operator()(GdkEvent* event) const noexcept { gdk_event_free(event); }
};

std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

std::string navigation_url(WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
}

void script_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
      static_cast<std::function<void(std::optional<std::string>)>*>(data));
  GError* raw_error = nullptr;
  auto value = ObjectRef<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
  const GErrorPtr error(raw_error);
  if (error || !value) {
    (*done)(std::nullopt);
    return;
  }
  // A script that gives nothing back succeeded all the same; JSON has no undefined.
  if (jsc_value_is_undefined(value.get())) {
    (*done)(std::string("null"));
    return;
  }
  const GCharPtr json(jsc_value_to_json(value.get(), 0));
  (*done)(json ? std::optional<std::string>(json.get()) : std::nullopt);
}

void clipboard_text_arrived(GtkClipboard*, const char* text, gpointer data) {
  std::unique_ptr<std::function<void(std::string)>> done(static_cast<std::function<void(std::string)>*>(data));
  (*done)(text_or_empty(text));
}

// The size and position a page asked for in its window request. The engine applies the request's
// features to the new view right after "create" returns, and later replaces a missing size by its
// own minimum window size (100 x 100), which would look like a requested one. So the geometry is
// taken at the first chance after "create", before any later message from the page is handled.
constexpr char requested_geometry_key[] = "tallowby-requested-geometry";

gboolean take_requested_geometry(gpointer data) {
  WebKitWebView* widget = static_cast<ObjectRef<WebKitWebView>*>(data)->get();
  auto* geometry = g_new0(GdkRectangle, 1);
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(widget), geometry);
  g_object_set_data_full(G_OBJECT(widget), requested_geometry_key, geometry, g_free);
  return G_SOURCE_REMOVE;
}

void watch_requested_geometry(WebKitWebView* widget) {
  auto* held = new ObjectRef<WebKitWebView>(ObjectRef<WebKitWebView>::share(widget));
  g_idle_add_full(G_PRIORITY_HIGH, take_requested_geometry, held,
                  [](gpointer data) { delete static_cast<ObjectRef<WebKitWebView>*>(data); });
}

GdkRectangle requested_geometry(WebKitWebView* widget) {
  GdkRectangle geometry{};
  const auto* taken = static_cast<const GdkRectangle*>(g_object_get_data(G_OBJECT(widget), requested_geometry_key));
  if (taken) {
    geometry = *taken;
  } else {
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(widget), &geometry);
  }
  return geometry;
}

}  // namespace

struct GtkPlatform::View {
  GtkPlatform* platform = nullptr;
  ViewKind kind = ViewKind::Page;
  ObjectRef<WebKitWebView> widget;
  std::string label;  // empty while the view waits for the answer to a page's window request
  std::string window;
  // Header views: their own message channels (the engine does not say which view sent a
  // message, so each header has its own), and the last primary-button press, from which a move
  // drag starts: the header's message arrives after the press.
  ObjectRef<WebKitUserContentManager> channels;
  std::unique_ptr<GdkEvent, GdkEventDeleter> last_press;
  bool button_down = false;
  // Page views made for a page's window request: who asked, for what, and the navigation
  // decisions that arrived before the request was answered.
  std::string opener;
  std::string requested_url;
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

struct GtkPlatform::SiteProfile {
  SiteSpec site;
  ObjectRef<WebKitSettings> settings;
  ObjectRef<WebKitUserContentManager> content;
};

// The engine's and the toolkit's signal handlers. Each receives the View or Window it was
// connected with; the entry lives until its widget is destroyed or the platform lets it go, and
// its handlers are disconnected before it is freed. Handlers copy what they need before they
// report an event, since the logic may close the very window whose event it is handling.
struct GtkPlatform::Handlers {
  static void answer_navigation(GtkPlatform& platform, const std::string& label, WebKitPolicyDecision* decision) {
    if (!platform.events_) {
      webkit_policy_decision_ignore(decision);
      return;
    }
    // WebKitGTK does not say which frame navigates; see docs/decisions.md.
    const auto answer = platform.events_->navigation_requested(label, navigation_url(decision), true);
    if (answer == PolicyAnswer::Allow) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
  }

  static gboolean page_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
    auto& view = *static_cast<View*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Let the engine go on to "create", where the logic decides with the request's URL.
        webkit_policy_decision_use(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        if (view.label.empty()) {
          view.held_decisions.push_back(ObjectRef<WebKitPolicyDecision>::share(decision));
        } else {
          answer_navigation(*view.platform, std::string(view.label), decision);
        }
        return TRUE;
      default:
        return FALSE;
    }
  }

  static GtkWidget* page_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
    auto& view = *static_cast<View*>(data);
    if (!view.platform->events_ || view.label.empty()) return nullptr;
    const auto url = text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    View& created = view.platform->make_requested_view(opener, url);
    created.opener = view.label;
    // The engine takes the widget without a reference of its own; the entry keeps it alive.
    return GTK_WIDGET(created.widget.get());
  }

  // The engine has applied the page's window features (size, position) to the new view only now,
  // after "create" returned, so the logic is asked here.
  static void page_ready_to_show(WebKitWebView* widget, gpointer data) {
    auto& view = *static_cast<View*>(data);
    GtkPlatform& platform = *view.platform;
    if (!view.label.empty()) return;
    WindowFeatures features;
    const GdkRectangle geometry = requested_geometry(widget);
    if (geometry.width > 0 && geometry.height > 0) {
      features.width = geometry.width;
      features.height = geometry.height;
    }
    // The engine reports an unset position as 0, 0.
    if (geometry.x != 0 || geometry.y != 0) {
      features.x = geometry.x;
      features.y = geometry.y;
    }
    features.request = std::make_shared<WindowRequest>(WindowRequest{&platform, view.widget});
    const std::string opener = view.opener;
    const std::string url = view.requested_url;
    if (platform.events_) platform.events_->new_window_requested(opener, url, features);

    const auto found = platform.views_.find(widget);
    if (found == platform.views_.end()) return;
    View& answered = *found->second;
    if (!answered.label.empty()) {
      platform.settle_held_decisions(answered, true);
      return;
    }
    platform.settle_held_decisions(answered, false);
    platform.discard_view_later(answered);
  }

  static void page_load_changed(WebKitWebView* widget, WebKitLoadEvent event, gpointer data) {
    auto& view = *static_cast<View*>(data);
    Events* events = view.platform->events_;
    if (!events || view.label.empty()) return;
    const std::string label = view.label;
    if (event == WEBKIT_LOAD_COMMITTED) {
      events->load_committed(label, text_or_empty(webkit_web_view_get_uri(widget)));
    } else if (event == WEBKIT_LOAD_FINISHED) {
      events->load_finished(label);
    }
  }

  static gboolean page_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
    auto& view = *static_cast<View*>(data);
    Events* events = view.platform->events_;
    // A cancelled load, a navigation the policy refused or one handed elsewhere is no failure.
    const bool failed = !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
                        !g_error_matches(error, WEBKIT_POLICY_ERROR,
                                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
                        !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
    if (failed && events && !view.label.empty()) {
      const std::string label = view.label;
      events->load_failed(label, text_or_empty(uri));
    }
    return TRUE;  // the engine draws no error page of its own
  }

  static void page_title_changed(GObject*, GParamSpec*, gpointer data) {
    auto& view = *static_cast<View*>(data);
    if (!view.platform->events_ || view.label.empty()) return;
    const std::string label = view.label;
    view.platform->events_->title_changed(label);
  }

  static gboolean page_permission_request(WebKitWebView* widget, WebKitPermissionRequest* request, gpointer data) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // the engine denies the others
    auto& view = *static_cast<View*>(data);
    Events* events = view.platform->events_;
    if (!events || view.label.empty()) {
      webkit_permission_request_deny(request);
      return TRUE;
    }
    // Answered once; a request dropped unanswered is denied by the engine when it goes.
    using RequestRef = ObjectRef<WebKitPermissionRequest>;
    auto held = std::make_shared<RequestRef>(RequestRef::share(request));
    auto decide = [held](bool allow) {
      if (!*held) return;
      if (allow) {
        webkit_permission_request_allow(held->get());
      } else {
        webkit_permission_request_deny(held->get());
      }
      held->reset();
    };
    const std::string label = view.label;
    // WebKitGTK does not say which frame asks; see docs/decisions.md.
    events->media_capture_requested(label, text_or_empty(webkit_web_view_get_uri(widget)), true, std::move(decide));
    return TRUE;
  }

  // The page called window.close().
  static void page_close(WebKitWebView*, gpointer data) {
    auto& view = *static_cast<View*>(data);
    GtkPlatform& platform = *view.platform;
    if (view.label.empty()) {
      platform.settle_held_decisions(view, false);
      platform.discard_view_later(view);
      return;
    }
    const Window* window = platform.find_window(view.window);
    if (!window) return;
    const std::string label = window->label;
    if (window->tab) {
      if (platform.events_) platform.events_->window_close_requested(label);
    } else {
      platform.destroy_window(label);
    }
  }

  static void show_header(View& view, bool visible) {
    const Window* window = view.platform->find_window(view.window);
    if (!window || !window->tab) return;
    if (View* header = view.platform->find_view(window->header)) {
      gtk_widget_set_visible(GTK_WIDGET(header->widget.get()), visible);
    }
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window->widget.get()), visible);
  }

  // The window goes full screen by the engine's default handler; the header and the menu bar are
  // put away first.
  static gboolean page_enter_fullscreen(WebKitWebView*, gpointer data) {
    show_header(*static_cast<View*>(data), false);
    return FALSE;
  }

  static gboolean page_leave_fullscreen(WebKitWebView*, gpointer data) {
    show_header(*static_cast<View*>(data), true);
    return FALSE;
  }

  static void view_destroyed(GtkWidget*, gpointer data) {
    auto& view = *static_cast<View*>(data);
    view.platform->forget_view(view);
  }

  static gboolean header_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        if (urls::header_navigation(navigation_url(decision))) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      default:
        return FALSE;
    }
  }

  static gboolean header_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  static gboolean header_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& view = *static_cast<View*>(data);
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
      view.last_press.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
      view.button_down = true;
    }
    return FALSE;
  }

  static gboolean header_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& view = *static_cast<View*>(data);
    if (event->button == GDK_BUTTON_PRIMARY) view.button_down = false;
    return FALSE;
  }

  static void header_action_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& view = *static_cast<View*>(data);
    if (!view.platform->events_ || view.label.empty()) return;
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(message)) return;
    auto action = ObjectRef<JSCValue>::adopt(jsc_value_object_get_property(message, "action"));
    if (!action || !jsc_value_is_string(action.get())) return;
    const GCharPtr text(jsc_value_to_string(action.get()));
    const std::string label = view.label;
    view.platform->events_->header_action(label, text_or_empty(text.get()));
  }

  static void header_window_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& view = *static_cast<View*>(data);
    if (!view.platform->events_ || view.label.empty()) return;
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(message)) return;
    const GCharPtr text(jsc_value_to_string(message));
    const std::string label = view.label;
    view.platform->events_->header_window_action(label, text_or_empty(text.get()));
  }

  static gboolean window_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    if (!window.tab) return FALSE;  // a pop-up closes as any window does
    if (window.platform->events_) {
      const std::string label = window.label;
      window.platform->events_->window_close_requested(label);
    }
    return TRUE;
  }

  static void window_active_changed(GObject* object, GParamSpec*, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    if (!gtk_window_is_active(GTK_WINDOW(object)) || !window.platform->events_) return;
    const std::string label = window.label;
    window.platform->events_->window_focused(label);
  }

  static void window_destroyed(GtkWidget*, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    window.platform->forget_window(std::string(window.label));
  }

  static void connect_page(View& view) {
    auto* widget = view.widget.get();
    g_signal_connect(widget, "decide-policy", G_CALLBACK(page_decide_policy), &view);
    g_signal_connect(widget, "create", G_CALLBACK(page_create), &view);
    g_signal_connect(widget, "load-changed", G_CALLBACK(page_load_changed), &view);
    g_signal_connect(widget, "load-failed", G_CALLBACK(page_load_failed), &view);
    g_signal_connect(widget, "notify::title", G_CALLBACK(page_title_changed), &view);
    g_signal_connect(widget, "permission-request", G_CALLBACK(page_permission_request), &view);
    g_signal_connect(widget, "close", G_CALLBACK(page_close), &view);
    g_signal_connect(widget, "enter-fullscreen", G_CALLBACK(page_enter_fullscreen), &view);
    g_signal_connect(widget, "leave-fullscreen", G_CALLBACK(page_leave_fullscreen), &view);
  }

  static void connect_header(View& view) {
    auto* widget = view.widget.get();
    g_signal_connect(widget, "decide-policy", G_CALLBACK(header_decide_policy), &view);
    g_signal_connect(widget, "context-menu", G_CALLBACK(header_context_menu), &view);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(header_button_press), &view);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(header_button_release), &view);
    const std::string action_signal = std::string("script-message-received::") + header_action_channel;
    const std::string window_signal = std::string("script-message-received::") + header_window_channel;
    g_signal_connect(view.channels.get(), action_signal.c_str(), G_CALLBACK(header_action_message), &view);
    g_signal_connect(view.channels.get(), window_signal.c_str(), G_CALLBACK(header_window_message), &view);
  }
};

void GtkPlatform::prepare_application(GtkApplication* application) { TerminationWatch::join_session(application); }

GtkPlatform::GtkPlatform(GtkApplication* application, const std::filesystem::path& data_dir)
    : application_(application),
      web_data_(data_dir),
      app_menu_(application, AppMenuBar::Handlers{
                                 .command =
                                     [this](const std::string& id) {
                                       if (events_) events_->menu_action(std::string(id));
                                     },
                                 .standard = [this](menu::StandardItem item) { run_standard_item(item); },
                                 .focus_window = [this](const std::string& window) { present_window(window); },
                             }) {
  header_settings_ = ObjectRef<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_fullscreen(header_settings_.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(header_settings_.get(), FALSE);
  webkit_settings_set_enable_developer_extras(header_settings_.get(), FALSE);
  webkit_settings_set_hardware_acceleration_policy(header_settings_.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

GtkPlatform::~GtkPlatform() {
  detach();
  if (about_dialog_) {
    g_signal_handlers_disconnect_by_data(about_dialog_.get(), this);
    gtk_widget_destroy(about_dialog_.get());
    about_dialog_.reset();
  }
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

template <typename F>
auto GtkPlatform::while_attached(F callback) const {
  return [attached = attached_, callback = std::move(callback)](auto&&... arguments) mutable {
    if (*attached) callback(std::forward<decltype(arguments)>(arguments)...);
  };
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

const GtkPlatform::SiteProfile& GtkPlatform::site_profile(const SiteSpec& site) {
  for (const auto& profile : site_profiles_) {
    if (profile->site.user_agent == site.user_agent && profile->site.link_router_script == site.link_router_script) {
      return *profile;
    }
  }
  auto profile = std::make_unique<SiteProfile>();
  profile->site = site;
  profile->settings = ObjectRef<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* settings = profile->settings.get();
  if (!site.user_agent.empty()) webkit_settings_set_user_agent(settings, site.user_agent.c_str());
  // Every window request reaches the logic's own decision, so the engine's pop-up blocker would
  // only hide requests from it.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  profile->content = ObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (!site.link_router_script.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(site.link_router_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(profile->content.get(), script);
    webkit_user_script_unref(script);
  }
  site_profiles_.push_back(std::move(profile));
  return *site_profiles_.back();
}

GtkPlatform::View& GtkPlatform::add_view(ViewKind kind, ObjectRef<WebKitWebView> widget) {
  auto view = std::make_unique<View>();
  view->platform = this;
  view->kind = kind;
  view->widget = std::move(widget);
  View& added = *view;
  views_.emplace(added.widget.get(), std::move(view));
  g_signal_connect(added.widget.get(), "destroy", G_CALLBACK(Handlers::view_destroyed), &added);
  return added;
}

GtkPlatform::View& GtkPlatform::make_header_view() {
  auto channels = ObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(channels.get(), header_action_channel);
  webkit_user_content_manager_register_script_message_handler(channels.get(), header_window_channel);
  // Every header is related to another one, so that all of them share one web process.
  WebKitWebView* related = any_view_of(ViewKind::Header);
  GObject* object =
      related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", header_settings_.get(),
                                      "user-content-manager", channels.get(), nullptr))
              : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_data_.context(), "settings",
                                      header_settings_.get(), "user-content-manager", channels.get(), nullptr));
  View& view = add_view(ViewKind::Header, ObjectRef<WebKitWebView>::share(WEBKIT_WEB_VIEW(object)));
  view.channels = std::move(channels);
  webkit_web_view_set_background_color(view.widget.get(), &header_background);
  gtk_widget_set_size_request(GTK_WIDGET(view.widget.get()), -1, header_height);
  Handlers::connect_header(view);
  return view;
}

GtkPlatform::View& GtkPlatform::make_page_view(const SiteSpec& site) {
  const SiteProfile& profile = site_profile(site);
  // Every page view is related to another one, so that the pages share one web process.
  WebKitWebView* related = any_view_of(ViewKind::Page);
  GObject* object =
      related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                      profile.settings.get(), "user-content-manager", profile.content.get(), nullptr))
              : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_data_.context(), "settings",
                                      profile.settings.get(), "user-content-manager", profile.content.get(), nullptr));
  View& view = add_view(ViewKind::Page, ObjectRef<WebKitWebView>::share(WEBKIT_WEB_VIEW(object)));
  Handlers::connect_page(view);
  return view;
}

GtkPlatform::View& GtkPlatform::make_requested_view(WebKitWebView* opener, const std::string& url) {
  // The engine requires the view for a window request to be related to its opener.
  GObject* object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                          webkit_web_view_get_settings(opener), "user-content-manager",
                                          webkit_web_view_get_user_content_manager(opener), nullptr));
  View& view = add_view(ViewKind::Page, ObjectRef<WebKitWebView>::share(WEBKIT_WEB_VIEW(object)));
  view.requested_url = url;
  watch_requested_geometry(view.widget.get());
  Handlers::connect_page(view);
  g_signal_connect(view.widget.get(), "ready-to-show", G_CALLBACK(Handlers::page_ready_to_show), &view);
  return view;
}

// Only a request this platform made, still waiting for its answer, yields its view.
GtkPlatform::View* GtkPlatform::take_requested_view(const WindowFeatures& features, const SiteSpec& site) {
  if (!features.request) return nullptr;
  const auto request = std::static_pointer_cast<WindowRequest>(features.request);
  if (request->platform != this || !request->view) return nullptr;
  const auto found = views_.find(request->view.get());
  if (found == views_.end() || !found->second->label.empty()) return nullptr;
  View& view = *found->second;
  const SiteProfile& profile = site_profile(site);
  if (webkit_web_view_get_settings(view.widget.get()) != profile.settings.get()) {
    webkit_web_view_set_settings(view.widget.get(), profile.settings.get());
  }
  return &view;
}

void GtkPlatform::label_view(View& view, const std::string& label, const std::string& window) {
  view.label = label;
  view.window = window;
  labelled_views_[label] = &view;
}

void GtkPlatform::settle_held_decisions(View& view, bool allowed) {
  auto held = std::move(view.held_decisions);
  view.held_decisions.clear();
  const std::string label = view.label;
  for (auto& decision : held) {
    if (allowed && !label.empty()) {
      Handlers::answer_navigation(*this, label, decision.get());
    } else {
      webkit_policy_decision_ignore(decision.get());
    }
  }
}

void GtkPlatform::connect_window(Window& window) {
  GtkWidget* widget = window.widget.get();
  g_signal_connect(widget, "delete-event", G_CALLBACK(Handlers::window_delete), &window);
  g_signal_connect(widget, "notify::is-active", G_CALLBACK(Handlers::window_active_changed), &window);
  g_signal_connect(widget, "destroy", G_CALLBACK(Handlers::window_destroyed), &window);
}

void GtkPlatform::forget_view(View& view) {
  g_signal_handlers_disconnect_by_data(view.widget.get(), &view);
  if (view.channels) g_signal_handlers_disconnect_by_data(view.channels.get(), &view);
  for (auto& decision : view.held_decisions) webkit_policy_decision_ignore(decision.get());
  view.held_decisions.clear();
  if (!view.label.empty()) {
    const auto found = labelled_views_.find(view.label);
    if (found != labelled_views_.end() && found->second == &view) labelled_views_.erase(found);
  }
  WebKitWebView* key = view.widget.get();
  views_.erase(key);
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

Error GtkPlatform::create_tab_window(const TabWindowSpec& spec) {
  if (find_window(spec.label) || find_view(spec.label) || find_view(spec.header_label)) {
    return "a window or view labelled " + spec.label + " already exists";
  }
  View* page = nullptr;
  if (spec.features) {
    page = take_requested_view(*spec.features, spec.site);
    if (!page) return Error("the page's window request is no longer open");
  }

  GtkWidget* widget = gtk_application_window_new(application_);
  // The menu bar goes above the window's content, so the header stays at the top of the content.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), TRUE);
  auto window = std::make_unique<Window>();
  window->platform = this;
  window->label = spec.label;
  window->tab = true;
  window->widget = ObjectRef<GtkWidget>::share(widget);
  window->header = spec.header_label;
  window->page = spec.label;
  gtk_window_set_title(GTK_WINDOW(widget), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(widget), spec.width, spec.height);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The box's request is the window's minimum inner size.
  gtk_widget_set_size_request(box, spec.min_width, spec.min_height);
  View& header = make_header_view();
  if (!page) page = &make_page_view(spec.site);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(header.widget.get()), FALSE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(page->widget.get()), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  gtk_widget_show_all(box);  // the window itself stays hidden until it is presented

  label_view(header, spec.header_label, spec.label);
  label_view(*page, spec.label, spec.label);
  Window& added = *window;
  windows_[spec.label] = std::move(window);
  connect_window(added);
  app_menu_.add_window(spec.label, spec.title);

  webkit_web_view_load_uri(header.widget.get(), spec.header_url.c_str());
  if (!spec.features) webkit_web_view_load_uri(page->widget.get(), spec.page_url.c_str());
  return std::nullopt;
}

Error GtkPlatform::create_popup_window(const PopupSpec& spec) {
  if (find_window(spec.label) || find_view(spec.label)) {
    return "a window or view labelled " + spec.label + " already exists";
  }
  View* page = take_requested_view(spec.features, spec.site);
  if (!page) return Error("the page's window request is no longer open");

  GtkWidget* widget = gtk_application_window_new(application_);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), FALSE);
  auto window = std::make_unique<Window>();
  window->platform = this;
  window->label = spec.label;
  window->widget = ObjectRef<GtkWidget>::share(widget);
  window->page = spec.label;
  gtk_window_set_title(GTK_WINDOW(widget), spec.title.c_str());
  const auto& features = spec.features;
  gtk_window_set_default_size(GTK_WINDOW(widget), features.sized() ? *features.width : popup_default_width,
                              features.sized() ? *features.height : popup_default_height);
  // Honoured where the display server lets an application place its windows.
  if (features.x && features.y) gtk_window_move(GTK_WINDOW(widget), *features.x, *features.y);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(page->widget.get()));
  gtk_widget_show(GTK_WIDGET(page->widget.get()));

  label_view(*page, spec.label, spec.label);
  Window& added = *window;
  windows_[spec.label] = std::move(window);
  connect_window(added);
  return std::nullopt;
}

bool GtkPlatform::has_window(const std::string& label) const { return find_window(label) != nullptr; }

bool GtkPlatform::has_view(const std::string& label) const { return find_view(label) != nullptr; }

void GtkPlatform::present_window(const std::string& label) {
  const Window* window = find_window(label);
  if (!window) return;
  GtkWindow* widget = GTK_WINDOW(window->widget.get());
  gtk_window_deiconify(widget);
  gtk_window_present(widget);
}

// The window leaves the platform's books at once and is destroyed from the main loop: the call
// may come from inside one of its views' own signal handlers.
void GtkPlatform::destroy_window(const std::string& label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  auto window = std::move(found->second);
  windows_.erase(found);
  g_signal_handlers_disconnect_by_data(window->widget.get(), window.get());
  if (window->tab) app_menu_.remove_window(label);
  for (const std::string* name : {&window->header, &window->page}) {
    View* view = find_view(*name);
    if (view && view->window == label) forget_view(*view);
  }
  gtk_widget_hide(window->widget.get());
  queue_on_main_loop([widget = window->widget] { gtk_widget_destroy(widget.get()); });
}

void GtkPlatform::set_window_title(const std::string& label, const std::string& title) {
  const Window* window = find_window(label);
  if (!window) return;
  gtk_window_set_title(GTK_WINDOW(window->widget.get()), title.c_str());
  if (window->tab) app_menu_.retitle_window(label, title);
}

void GtkPlatform::begin_move_drag(const std::string& label) {
  const Window* window = find_window(label);
  if (!window || !window->tab) return;
  const View* header = find_view(window->header);
  // A press already released was a click, not the start of a drag.
  if (!header || !header->last_press || !header->button_down) return;
  const GdkEventButton& press = header->last_press->button;
  gtk_window_begin_move_drag(GTK_WINDOW(window->widget.get()), static_cast<gint>(press.button),
                             static_cast<gint>(press.x_root), static_cast<gint>(press.y_root), press.time);
}

void GtkPlatform::toggle_maximize(const std::string& label) {
  const Window* window = find_window(label);
  if (!window) return;
  GtkWindow* widget = GTK_WINDOW(window->widget.get());
  if (gtk_window_is_maximized(widget)) {
    gtk_window_unmaximize(widget);
  } else {
    gtk_window_maximize(widget);
  }
}

void GtkPlatform::load_url(const std::string& view, const std::string& url) {
  if (const View* found = find_view(view)) webkit_web_view_load_uri(found->widget.get(), url.c_str());
}

void GtkPlatform::reload(const std::string& view) {
  if (const View* found = find_view(view)) webkit_web_view_reload(found->widget.get());
}

void GtkPlatform::step_history(const std::string& view, HistoryStep step) {
  const View* found = find_view(view);
  if (!found) return;
  switch (step) {
    case HistoryStep::Back:
      webkit_web_view_go_back(found->widget.get());
      break;
    case HistoryStep::Forward:
      webkit_web_view_go_forward(found->widget.get());
      break;
    case HistoryStep::ReloadFromOrigin:
      webkit_web_view_reload_bypass_cache(found->widget.get());
      break;
  }
}

std::optional<plan::PageSnapshot> GtkPlatform::page_snapshot(const std::string& view) const {
  const View* found = find_view(view);
  if (!found) return std::nullopt;
  WebKitWebView* widget = found->widget.get();
  plan::PageSnapshot snapshot;
  snapshot.url = text_or_empty(webkit_web_view_get_uri(widget));
  snapshot.title = text_or_empty(webkit_web_view_get_title(widget));
  snapshot.loading = webkit_web_view_is_loading(widget);
  snapshot.can_go_back = webkit_web_view_can_go_back(widget);
  snapshot.can_go_forward = webkit_web_view_can_go_forward(widget);
  return snapshot;
}

bool GtkPlatform::evaluate_script(const std::string& view, const std::string& script,
                                  std::function<void(std::optional<std::string>)> done) {
  const View* found = find_view(view);
  if (!found) return false;
  auto* callback = new std::function<void(std::optional<std::string>)>(while_attached(std::move(done)));
  webkit_web_view_evaluate_javascript(found->widget.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, script_finished, callback);
  return true;
}

void GtkPlatform::focus_view(const std::string& view) {
  if (const View* found = find_view(view)) gtk_widget_grab_focus(GTK_WIDGET(found->widget.get()));
}

std::optional<double> GtkPlatform::zoom(const std::string& view) const {
  const View* found = find_view(view);
  if (!found) return std::nullopt;
  return webkit_web_view_get_zoom_level(found->widget.get());
}

void GtkPlatform::set_zoom(const std::string& view, double zoom) {
  if (const View* found = find_view(view)) webkit_web_view_set_zoom_level(found->widget.get(), zoom);
}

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

void GtkPlatform::show_dialog(const DialogSpec& spec, std::function<void(std::string)> done) {
  const Window* parent = spec.parent ? find_window(*spec.parent) : nullptr;
  show_message_dialog(parent ? GTK_WINDOW(parent->widget.get()) : nullptr, spec, while_attached(std::move(done)));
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

void GtkPlatform::restart() {
  restart_requested_ = true;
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

Error GtkPlatform::install_app_menu(const std::vector<menu::AppSubmenu>& menu,
                                    const std::vector<std::string>& more_actions) {
  return app_menu_.install(menu, more_actions);
}

void GtkPlatform::set_app_menu_item(const std::string& id, const std::string& text, bool enabled) {
  app_menu_.set_command(id, text, enabled);
}

std::optional<std::string> GtkPlatform::focused_window() const {
  const Window* window = active_window();
  return window ? std::optional<std::string>(window->label) : std::nullopt;
}

// Without a window manager (focus given by XSetInputFocus) GTK still tracks which toplevel has
// the focus; the application's own idea of its active window is the last resort.
GtkPlatform::Window* GtkPlatform::active_window() const {
  for (const auto& [label, window] : windows_) {
    GtkWindow* widget = GTK_WINDOW(window->widget.get());
    if (gtk_window_is_active(widget) || gtk_window_has_toplevel_focus(widget)) return window.get();
  }
  GtkWindow* active = gtk_application_get_active_window(application_);
  if (!active || !gtk_widget_get_visible(GTK_WIDGET(active))) return nullptr;
  for (const auto& [label, window] : windows_) {
    if (GTK_WINDOW(window->widget.get()) == active) return window.get();
  }
  return nullptr;
}

WebKitWebView* GtkPlatform::focused_view_of(const Window& window) const {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window.widget.get()));
  if (focus && WEBKIT_IS_WEB_VIEW(focus)) return WEBKIT_WEB_VIEW(focus);
  const View* page = find_view(window.page);
  return page ? page->widget.get() : nullptr;
}

void GtkPlatform::run_standard_item(menu::StandardItem item) {
  using menu::StandardItem;
  if (item == StandardItem::About) {
    show_about();
    return;
  }
  Window* window = active_window();
  if (!window) return;
  GtkWindow* widget = GTK_WINDOW(window->widget.get());
  const char* editing = nullptr;
  switch (item) {
    case StandardItem::About:
      return;
    case StandardItem::CloseWindow:
      if (!window->tab) {
        gtk_window_close(widget);  // as its own close button does
      } else if (events_) {
        const std::string label = window->label;
        events_->window_close_requested(label);
      }
      return;
    case StandardItem::Undo:
      editing = WEBKIT_EDITING_COMMAND_UNDO;
      break;
    case StandardItem::Redo:
      editing = WEBKIT_EDITING_COMMAND_REDO;
      break;
    case StandardItem::Cut:
      editing = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case StandardItem::Copy:
      editing = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case StandardItem::Paste:
      editing = WEBKIT_EDITING_COMMAND_PASTE;
      break;
    case StandardItem::SelectAll:
      editing = WEBKIT_EDITING_COMMAND_SELECT_ALL;
      break;
    case StandardItem::Fullscreen: {
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(widget));
      if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN)) {
        gtk_window_unfullscreen(widget);
      } else {
        gtk_window_fullscreen(widget);
      }
      return;
    }
    case StandardItem::Minimize:
      gtk_window_iconify(widget);
      return;
    case StandardItem::Maximize:
      toggle_maximize(std::string(window->label));
      return;
  }
  if (WebKitWebView* view = focused_view_of(*window)) webkit_web_view_execute_editing_command(view, editing);
}

void GtkPlatform::show_about() {
  if (about_dialog_) {
    gtk_window_present(GTK_WINDOW(about_dialog_.get()));
    return;
  }
  GtkWidget* dialog = gtk_about_dialog_new();
  about_dialog_ = ObjectRef<GtkWidget>::share(dialog);
  const std::string name(build::product_name);
  const std::string version(build::version);
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), version.c_str());
  // The application's own icon exists only where it is installed.
  const std::string icon(build::bundle_id);
  const bool installed = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon.c_str());
  gtk_about_dialog_set_logo_icon_name(GTK_ABOUT_DIALOG(dialog), installed ? icon.c_str() : "application-x-executable");
  if (const Window* parent = active_window()) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent->widget.get()));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<GtkPlatform*>(data)->about_dialog_.reset();
                   }),
                   this);
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkPlatform::toggle_inspector(const std::string& view) {
  const View* found = find_view(view);
  if (!found) return;
  WebKitWebView* widget = found->widget.get();
  // The setting is shared by every view of the same kind and site; the engine offers the
  // inspector only where it is on.
  WebKitSettings* settings = webkit_web_view_get_settings(widget);
  if (!webkit_settings_get_enable_developer_extras(settings)) webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(widget);
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

Error GtkPlatform::install_tray(const TraySpec& spec) {
  std::string error;
  tray_ = TrayItem::create({spec.id, spec.tooltip, spec.icon_png},
                           [this](const std::string& id) {
                             if (events_) events_->menu_action(id);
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

}  // namespace tallowby::desktop::platform::gtk

// How the engine's and the toolkit's signals reach the logic's events.
#include <string>
#include <utility>
#include <vector>

#include "core/url/url.h"
#include "core/urls/urls.h"
#include "desktop/platform/gtk/view_entries.h"
#include "desktop/platform/gtk/web_extension/channel_protocol.h"
#include "desktop/platform/gtk/web_views.h"
#include "desktop/platform/startup_trace.h"

namespace tallowby::desktop::platform::gtk {
namespace {

WebKitNavigationAction* navigation_action(WebKitPolicyDecision* decision) {
  return webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

std::string navigation_url(WebKitPolicyDecision* decision) {
  return text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation_action(decision))));
}

}  // namespace

void GtkPlatform::Handlers::answer_navigation(GtkPlatform& platform, const std::string& label, WebKitPolicyDecision* decision) {
  if (!platform.events_) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  // WebKitGTK does not say which frame navigates; see docs/decisions.md.
  const bool gesture = webkit_navigation_action_is_user_gesture(navigation_action(decision));
  const auto answer = platform.events_->navigation_requested(label, navigation_url(decision), true, gesture);
  if (answer == PolicyAnswer::Allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

gboolean GtkPlatform::Handlers::page_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // A page the view cannot show is a file to save, as in a browser; the logic decides whether
      // this page may.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
          !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* GtkPlatform::Handlers::page_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
  auto& view = *static_cast<View*>(data);
  if (!view.platform->events_ || view.label.empty()) return nullptr;
  const auto url = text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  View& created = view.platform->make_requested_view(opener, url);
  created.opener = view.label;
  created.requested_by_gesture = webkit_navigation_action_is_user_gesture(action);
  // The engine takes the widget without a reference of its own; the entry keeps it alive.
  return GTK_WIDGET(created.widget.get());
}

// The engine has applied the page's window features (size, position) to the new view only now,
// after "create" returned, so the logic is asked here.
void GtkPlatform::Handlers::page_ready_to_show(WebKitWebView* widget, gpointer data) {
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
  features.user_gesture = view.requested_by_gesture;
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

void GtkPlatform::Handlers::page_load_changed(WebKitWebView* widget, WebKitLoadEvent event, gpointer data) {
  auto& view = *static_cast<View*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    view.committed_uri = text_or_empty(webkit_web_view_get_uri(widget));
    // Dark while empty, as the header; a page that paints no background of its own gets the web's
    // white.
    if (view.kind == ViewKind::Page) {
      static constexpr GdkRGBA white{1.0, 1.0, 1.0, 1.0};
      webkit_web_view_set_background_color(widget, &white);
    }
  }
  Events* events = view.platform->events_;
  if (!events || view.label.empty()) return;
  const std::string label = view.label;
  if (event == WEBKIT_LOAD_STARTED) {
    events->load_started(label, text_or_empty(webkit_web_view_get_uri(widget)));
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    startup_trace::step("page committed");
    events->load_committed(label, view.committed_uri);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    startup_trace::step("page loaded");
    events->load_finished(label);
  }
}

gboolean GtkPlatform::Handlers::page_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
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

void GtkPlatform::Handlers::page_state_changed(GObject*, GParamSpec*, gpointer data) {
  auto& view = *static_cast<View*>(data);
  if (!view.platform->events_ || view.label.empty()) return;
  const std::string label = view.label;
  view.platform->events_->page_state_changed(label);
}

void GtkPlatform::Handlers::page_history_changed(gpointer data) { page_state_changed(nullptr, nullptr, data); }

gboolean GtkPlatform::Handlers::page_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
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
  // WebKitGTK does not say which frame asks, so no request counts as the main frame's; see
  // docs/decisions.md.
  events->media_capture_requested(label, view.committed_uri, false, std::move(decide));
  return TRUE;
}

// Pages and headers alike: the view stays, blank, until something is loaded into it again.
void GtkPlatform::Handlers::web_process_terminated(WebKitWebView* widget, WebKitWebProcessTerminationReason,
                                                   gpointer data) {
  auto& view = *static_cast<View*>(data);
  Events* events = view.platform->events_;
  if (!events || view.label.empty()) return;
  const std::string label = view.label;
  events->web_process_terminated(label, text_or_empty(webkit_web_view_get_uri(widget)));
}

// The page called window.close().
void GtkPlatform::Handlers::page_close(WebKitWebView*, gpointer data) {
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

void GtkPlatform::Handlers::show_header(View& view, bool visible) {
  const Window* window = view.platform->find_window(view.window);
  if (!window || !window->tab) return;
  if (View* header = view.platform->find_view(window->header)) {
    gtk_widget_set_visible(GTK_WIDGET(header->widget.get()), visible);
  }
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window->widget.get()), visible);
}

// The window goes full screen by the engine's default handler; the header and the menu bar are
// put away first.
gboolean GtkPlatform::Handlers::page_enter_fullscreen(WebKitWebView*, gpointer data) {
  show_header(*static_cast<View*>(data), false);
  return FALSE;
}

gboolean GtkPlatform::Handlers::page_leave_fullscreen(WebKitWebView*, gpointer data) {
  show_header(*static_cast<View*>(data), true);
  return FALSE;
}

void GtkPlatform::Handlers::view_destroyed(GtkWidget*, gpointer data) {
  auto& view = *static_cast<View*>(data);
  view.platform->forget_view(view);
}

gboolean GtkPlatform::Handlers::header_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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

gboolean GtkPlatform::Handlers::header_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

namespace {

// What a "… in New Window" item of the page's context menu opens, and through which shell.
struct NewWindowTarget {
  GtkPlatform* platform;
  std::string view;
};

// The engine's items the shell takes over, what each opens and its label.
struct NewWindowItem {
  WebKitContextMenuAction action;
  const char* (*target)(WebKitHitTestResult*);
  const char* label;
};
const NewWindowItem new_window_items[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, webkit_hit_test_result_get_link_uri,
     "Open Link in New _Window"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, webkit_hit_test_result_get_image_uri,
     "Open _Image in New Window"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, webkit_hit_test_result_get_media_uri,
     "Open _Video in New Window"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, webkit_hit_test_result_get_media_uri,
     "Open _Audio in New Window"},
};

}  // namespace

void GtkPlatform::Handlers::open_in_new_window_activated(GSimpleAction*, GVariant* parameter, gpointer data) {
  const auto& target = *static_cast<NewWindowTarget*>(data);
  if (target.platform->events_) {
    target.platform->events_->open_in_new_window(target.view, g_variant_get_string(parameter, nullptr));
  }
}

// The engine's own "Open … in New Window" items ask for a window no page requested, which the
// shell refuses; they are replaced by items that hand the address to the shell's routing.
gboolean GtkPlatform::Handlers::page_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                                  WebKitHitTestResult* hit, gpointer data) {
  auto& view = *static_cast<View*>(data);
  struct Replacement {
    WebKitContextMenuItem* item;
    guint position;
    const char* label;
    std::string url;
  };
  std::vector<Replacement> replacements;
  guint position = 0;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next, ++position) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    const auto action = webkit_context_menu_item_get_stock_action(item);
    for (const auto& known : new_window_items) {
      if (known.action != action) continue;
      const char* url = known.target(hit);
      replacements.push_back({item, position, known.label, url ? url : ""});
    }
  }
  for (const auto& replacement : replacements) {
    webkit_context_menu_remove(menu, replacement.item);
    if (replacement.url.empty() || view.label.empty()) continue;
    GSimpleAction* action = g_simple_action_new("open-in-new-window", G_VARIANT_TYPE_STRING);
    g_signal_connect_data(
        action, "activate", G_CALLBACK(open_in_new_window_activated), new NewWindowTarget{view.platform, view.label},
        +[](gpointer target, GClosure*) { delete static_cast<NewWindowTarget*>(target); }, GConnectFlags{});
    webkit_context_menu_insert(menu,
                               webkit_context_menu_item_new_from_gaction(G_ACTION(action), replacement.label,
                                                                         g_variant_new_string(replacement.url.c_str())),
                               static_cast<gint>(replacement.position));
    g_object_unref(action);
  }
  return FALSE;
}

gboolean GtkPlatform::Handlers::header_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& view = *static_cast<View*>(data);
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    view.last_press.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    view.button_down = true;
  }
  return FALSE;
}

gboolean GtkPlatform::Handlers::header_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& view = *static_cast<View*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) view.button_down = false;
  return FALSE;
}

namespace {

// Whether `document` (the address a channel's message came with) can be the view's document from
// its last commit, `committed`: a message of a document the view no longer shows, or does not
// show yet, counts as no one's. A document may change its address within its origin (history
// pushes, fragments); one of an opaque origin (data:, the shell's own scheme) cannot but for its
// fragment.
bool posted_by_committed_document(const std::string& document, const std::string& committed) {
  const auto posted = url::parse(document);
  const auto shown = url::parse(committed);
  if (!posted || !shown) return false;
  const auto origin = posted->origin();
  if (origin != "null") return origin == shown->origin();
  return posted->href(true) == shown->href(true);
}

}  // namespace

// The channels exist only in the main frames of pages (the web process side gives no other frame
// any), and each message comes to the view that shows its page, with its document's address.
gboolean GtkPlatform::Handlers::page_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto& view = *static_cast<View*>(data);
  const std::string name = text_or_empty(webkit_user_message_get_name(message));
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name == channels::document) {
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) {
      g_variant_get(parameters, "(t)", &view.document);
    }
    return TRUE;
  }
  if (name != channels::system_audio && name != channels::calls) return FALSE;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sst)"))) return TRUE;
  if (!view.platform->events_ || view.label.empty() || !view.profile) return TRUE;
  const char* body = nullptr;
  const char* address = nullptr;
  guint64 document = 0;
  g_variant_get(parameters, "(&s&st)", &body, &address, &document);
  // A function kept from an earlier document of this view (a window that was blank, navigated
  // since) speaks for no one: only the newest document's channel is heard.
  if (document != view.document || view.document == 0) return TRUE;
  if (!posted_by_committed_document(address, view.committed_uri)) return TRUE;
  // Copied: the logic may close this very view.
  const std::string label = view.label;
  const std::string url = view.committed_uri;
  if (name == channels::system_audio) {
    if (!view.profile->site.system_audio_script.empty()) view.platform->events_->system_audio_message(label, body, true, url);
  } else if (std::string_view(body) == "needs-webrtc" && !view.profile->site.webrtc_stand_in_script.empty()) {
    view.platform->events_->webrtc_wanted(label, true, url);
  }
  return TRUE;
}

void GtkPlatform::Handlers::header_action_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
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

void GtkPlatform::Handlers::header_window_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& view = *static_cast<View*>(data);
  if (!view.platform->events_ || view.label.empty()) return;
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(message)) return;
  const GCharPtr text(jsc_value_to_string(message));
  const std::string label = view.label;
  view.platform->events_->header_window_action(label, text_or_empty(text.get()));
}

void GtkPlatform::Handlers::header_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& view = *static_cast<View*>(data);
  if (event != WEBKIT_LOAD_FINISHED || !view.platform->events_ || view.label.empty()) return;
  startup_trace::step("header loaded");
  const std::string label = view.label;
  view.platform->events_->header_loaded(label);
}

gboolean GtkPlatform::Handlers::window_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (!window.tab) return FALSE;  // a pop-up closes as any window does
  if (window.platform->events_) {
    const std::string label = window.label;
    window.platform->events_->window_close_requested(label);
  }
  return TRUE;
}

void GtkPlatform::Handlers::window_active_changed(GObject* object, GParamSpec*, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (!gtk_window_is_active(GTK_WINDOW(object)) || !window.platform->events_) return;
  const std::string label = window.label;
  window.platform->events_->window_focused(label);
}

void GtkPlatform::Handlers::window_destroyed(GtkWidget*, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  window.platform->forget_window(std::string(window.label));
}

void GtkPlatform::Handlers::connect_page(View& view) {
  auto* widget = view.widget.get();
  g_signal_connect(widget, "decide-policy", G_CALLBACK(page_decide_policy), &view);
  g_signal_connect(widget, "create", G_CALLBACK(page_create), &view);
  g_signal_connect(widget, "load-changed", G_CALLBACK(page_load_changed), &view);
  g_signal_connect(widget, "load-failed", G_CALLBACK(page_load_failed), &view);
  g_signal_connect(widget, "notify::title", G_CALLBACK(page_state_changed), &view);
  g_signal_connect(widget, "notify::uri", G_CALLBACK(page_state_changed), &view);
  g_signal_connect(widget, "notify::is-loading", G_CALLBACK(page_state_changed), &view);
  g_signal_connect_swapped(webkit_web_view_get_back_forward_list(widget), "changed",
                           G_CALLBACK(page_history_changed), &view);
  g_signal_connect(widget, "permission-request", G_CALLBACK(page_permission_request), &view);
  g_signal_connect(widget, "close", G_CALLBACK(page_close), &view);
  g_signal_connect(widget, "enter-fullscreen", G_CALLBACK(page_enter_fullscreen), &view);
  g_signal_connect(widget, "leave-fullscreen", G_CALLBACK(page_leave_fullscreen), &view);
  g_signal_connect(widget, "web-process-terminated", G_CALLBACK(web_process_terminated), &view);
  g_signal_connect(widget, "user-message-received", G_CALLBACK(page_user_message), &view);
  g_signal_connect(widget, "context-menu", G_CALLBACK(page_context_menu), &view);
}

void GtkPlatform::Handlers::connect_header(View& view) {
  auto* widget = view.widget.get();
  g_signal_connect(widget, "decide-policy", G_CALLBACK(header_decide_policy), &view);
  g_signal_connect(widget, "context-menu", G_CALLBACK(header_context_menu), &view);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(header_button_press), &view);
  g_signal_connect(widget, "button-release-event", G_CALLBACK(header_button_release), &view);
  g_signal_connect(widget, "load-changed", G_CALLBACK(header_load_changed), &view);
  g_signal_connect(widget, "web-process-terminated", G_CALLBACK(web_process_terminated), &view);
  const std::string action_signal = std::string("script-message-received::") + header_action_channel;
  const std::string window_signal = std::string("script-message-received::") + header_window_channel;
  g_signal_connect(view.channels.get(), action_signal.c_str(), G_CALLBACK(header_action_message), &view);
  g_signal_connect(view.channels.get(), window_signal.c_str(), G_CALLBACK(header_window_message), &view);
}

}  // namespace tallowby::desktop::platform::gtk

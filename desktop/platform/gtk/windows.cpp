// The windows: a tab window holds a header above its page, a pop-up holds the page a window
// request asked for; both are shown, titled, moved and closed here.
#include <string>
#include <utility>

#include "desktop/platform/gtk/main_loop.h"
#include "desktop/platform/gtk/view_entries.h"
#include "desktop/platform/startup_trace.h"

namespace tallowby::desktop::platform::gtk {
namespace {

constexpr int popup_default_width = 800;
constexpr int popup_default_height = 600;

// The height of the menu bar a tab window shows above its content, so that the size a tab asks
// for is that of its header and page; none where the desktop shows the menu bar itself.
int menu_bar_height() {
  static const int height = [] {
    gboolean shell_shows = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-shell-shows-menubar", &shell_shows, nullptr);
    if (shell_shows) return 0;
    GtkWidget* bar = g_object_ref_sink(gtk_menu_bar_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_label("Tallowby"));
    gtk_widget_show_all(bar);
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(bar, &minimum, &natural);
    gtk_widget_destroy(bar);
    g_object_unref(bar);
    return natural;
  }();
  return height;
}

// Each window is a window group of its own: a modal dialog over one window then blocks only that
// window, where the default group would freeze every window of the application.
void give_own_window_group(GtkWidget* widget) {
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(widget));
  g_object_unref(group);
}

// How long what waits for a tab's first page (its header's load, the rest of the start) waits
// before it goes on all the same (a slow service, a page that never answers).
constexpr guint first_page_wait_limit_ms = 2000;

// Waits for the first of: the end of the first load of the window's page (loaded or failed), the
// window's end, the time limit. The task is then queued behind what that load reported (the
// window's title, the header's start), so that nothing it does competes with the first page.
class FirstPageWait {
 public:
  static void start(GtkWidget* window, WebKitWebView* page, std::function<void()> task) {
    auto* wait = new FirstPageWait(window, page, std::move(task));
    wait->load_ = g_signal_connect_after(
        page, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
          if (event == WEBKIT_LOAD_FINISHED) static_cast<FirstPageWait*>(data)->finish("first page shown");
        }),
        wait);
    wait->destroy_ = g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                        static_cast<FirstPageWait*>(data)->finish("first window closed");
                                      }),
                                      wait);
    wait->limit_ = g_timeout_add(first_page_wait_limit_ms, +[](gpointer data) -> gboolean {
      auto* self = static_cast<FirstPageWait*>(data);
      self->limit_ = 0;
      self->finish("no first page in time");
      return G_SOURCE_REMOVE;
    }, wait);
  }

 private:
  FirstPageWait(GtkWidget* window, WebKitWebView* page, std::function<void()> task)
      : window_(ObjectRef<GtkWidget>::share(window)), page_(ObjectRef<WebKitWebView>::share(page)),
        task_(std::move(task)) {}

  void finish(const char* why) {
    startup_trace::step(why);
    g_signal_handler_disconnect(page_.get(), load_);
    g_signal_handler_disconnect(window_.get(), destroy_);
    if (limit_) g_source_remove(limit_);
    queue_on_main_loop(std::move(task_));
    delete this;
  }

  ObjectRef<GtkWidget> window_;
  ObjectRef<WebKitWebView> page_;
  std::function<void()> task_;
  gulong load_ = 0;
  gulong destroy_ = 0;
  guint limit_ = 0;
};

}  // namespace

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
  give_own_window_group(widget);
  auto window = std::make_unique<Window>();
  window->platform = this;
  window->label = spec.label;
  window->tab = true;
  window->widget = ObjectRef<GtkWidget>::share(widget);
  window->header = spec.header_label;
  window->page = spec.label;
  gtk_window_set_title(GTK_WINDOW(widget), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(widget), spec.width, spec.height + menu_bar_height());

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The box's request is the window's minimum inner size.
  gtk_widget_set_size_request(box, spec.min_width, spec.min_height);
  // The headers share one web process, which the first header's load starts.
  const bool first_header = any_view_of(ViewKind::Header) == nullptr;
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

  if (first_header) {
    // The page first, the header once the page has loaded: the headers' web process would
    // otherwise start beside the page's and take a core from it on the way to the first page.
    header.waiting_url = spec.header_url;
    FirstPageWait::start(widget, page->widget.get(), while_attached([this, label = spec.header_label] {
                           if (View* waiting = find_view(label)) start_header(*waiting);
                         }));
  } else {
    webkit_web_view_load_uri(header.widget.get(), spec.header_url.c_str());
  }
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
  give_own_window_group(widget);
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

void GtkPlatform::connect_window(Window& window) {
  GtkWidget* widget = window.widget.get();
  g_signal_connect(widget, "delete-event", G_CALLBACK(Handlers::window_delete), &window);
  g_signal_connect(widget, "notify::is-active", G_CALLBACK(Handlers::window_active_changed), &window);
  g_signal_connect(widget, "destroy", G_CALLBACK(Handlers::window_destroyed), &window);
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
  if (startup_trace::enabled()) startup_trace::step("window titled " + title);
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

void GtkPlatform::after_first_page(const std::string& label, std::function<void()> task) {
  auto guarded = while_attached(std::move(task));
  const Window* window = find_window(label);
  const View* page = window ? find_view(window->page) : nullptr;
  if (!page) {
    queue_on_main_loop(std::move(guarded));
    return;
  }
  FirstPageWait::start(window->widget.get(), page->widget.get(), std::move(guarded));
}

std::optional<std::string> GtkPlatform::focused_window() const {
  const Window* window = active_window();
  return window ? std::optional<std::string>(window->label) : std::nullopt;
}

// Only a window that has the focus now: the application's last active window may be a pop-up
// long left, and with nothing focused the logic's rule (the front tab) decides. Without a window
// manager (focus given by XSetInputFocus) GTK still tracks which toplevel has the focus.
GtkPlatform::Window* GtkPlatform::active_window() const {
  for (const auto& [label, window] : windows_) {
    GtkWindow* widget = GTK_WINDOW(window->widget.get());
    if (gtk_window_is_active(widget) || gtk_window_has_toplevel_focus(widget)) return window.get();
  }
  return nullptr;
}

}  // namespace tallowby::desktop::platform::gtk

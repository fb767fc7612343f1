// The baseline the shell is measured against: a bare WebKitGTK program with N windows, each one
// GtkWindow holding one WebKitWebView that loads the same URL, each window titled with its page's
// title. Each view has a web process of its own, or with "shared" every view after the first is
// related to the first, so that all of them share one web process as the shell's pages do. With
// "sandbox" the web processes run in the engine's bubblewrap sandbox, as the shell's do.
// Usage: desktop_bare URL [WINDOWS] [shared] [sandbox]
// With TALLOWBY_BARE_TRACE_START set to the launch's wall-clock time in nanoseconds, each step of
// the first window's start writes "startup: <milliseconds since the launch> <milliseconds of CPU
// the main thread has used> <step>" to the standard error stream, as the shell's start-up trace
// does (bench/desktop/trace).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <time.h>

namespace {

gint64 trace_start = 0;

void step(const std::string& name) {
  static std::set<std::string> written;
  if (trace_start == 0 || !written.insert(name).second) return;
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  g_printerr("startup: %.1f %.1f %s\n", static_cast<double>(g_get_real_time() * 1000 - trace_start) / 1e6,
             static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6, name.c_str());
}

void title_changed(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) {
    gtk_window_set_title(GTK_WINDOW(window), title);
    step(std::string("window titled ") + title);
  }
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) step("page committed");
  if (event == WEBKIT_LOAD_FINISHED) step("page loaded");
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* start = g_getenv("TALLOWBY_BARE_TRACE_START")) trace_start = g_ascii_strtoll(start, nullptr, 10);
  step("main");
  gtk_init(&argc, &argv);
  step("toolkit ready");
  if (argc < 2) {
    g_printerr("usage: desktop_bare URL [WINDOWS] [shared] [sandbox]\n");
    return 2;
  }
  int windows = 1;
  bool shared = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "shared") == 0) {
      shared = true;
    } else if (std::strcmp(argv[i], "sandbox") == 0) {
      webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
    } else {
      windows = std::max(1, std::atoi(argv[i]));
    }
  }
  GtkWidget* first = nullptr;
  for (int i = 0; i < windows; ++i) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    GtkWidget* view = shared && first ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, nullptr))
                                      : webkit_web_view_new();
    if (!first) first = view;
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "notify::title", G_CALLBACK(title_changed), window);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    step("window built");
  }
  gtk_main();
  return 0;
}

// The baseline the shell is measured against: a bare WebKitGTK program with N windows, each one
// GtkWindow holding one WebKitWebView that loads the same URL, each window titled with its page's
// title. Each view has a web process of its own, or with "shared" every view after the first is
// related to the first, so that all of them share one web process as the shell's pages do. With
// "sandbox" the web processes run in the engine's bubblewrap sandbox, as the shell's do.
// Usage: desktop_bare URL [WINDOWS] [shared] [sandbox]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void title_changed(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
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
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
  }
  gtk_main();
  return 0;
}

// The application menu: installing it, and the standard items that act on the focused window, or
// on the front tab while none has focus (closing, editing commands, full screen, minimise,
// maximise).
#include <string>

#include "desktop/platform/gtk/view_entries.h"

namespace tallowby::desktop::platform::gtk {

Error GtkPlatform::install_app_menu(const std::vector<menu::AppSubmenu>& menu,
                                    const std::vector<std::string>& more_actions) {
  return app_menu_.install(menu, more_actions);
}

void GtkPlatform::set_app_menu_item(const std::string& id, const std::string& text, bool enabled) {
  app_menu_.set_command(id, text, enabled);
}

void GtkPlatform::set_app_menu_rows(const std::vector<menu::RenderedItem>& rows) { app_menu_.set_rows(rows); }

void GtkPlatform::run_standard_item(menu::StandardItem item) {
  using menu::StandardItem;
  if (item == StandardItem::About) {
    show_about();
    return;
  }
  Window* window = active_window();
  if (!window && events_) {
    if (const auto front = events_->front_tab()) window = find_window(*front);
  }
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

WebKitWebView* GtkPlatform::focused_view_of(const Window& window) const {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window.widget.get()));
  if (focus && WEBKIT_IS_WEB_VIEW(focus)) return WEBKIT_WEB_VIEW(focus);
  const View* page = find_view(window.page);
  return page ? page->widget.get() : nullptr;
}

}  // namespace tallowby::desktop::platform::gtk

// What the web views' creation and their signal handlers share: the size and position a page
// asked for in its window request.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tallowby::desktop::platform::gtk {

// Starts watching a view made for a page's window request; call it right after making the view.
void watch_requested_geometry(WebKitWebView* widget);
// The geometry taken by the watch, or the view's current window properties without one.
GdkRectangle requested_geometry(WebKitWebView* widget);

}  // namespace tallowby::desktop::platform::gtk

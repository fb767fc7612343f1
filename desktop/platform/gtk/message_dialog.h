// A question to the user in a GtkMessageDialog: asynchronous, modal to its parent window when it
// has one, the answer delivered on the main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "desktop/platform/platform.h"

namespace tallowby::desktop::platform::gtk {

// `done` gets the pressed button's text; the dialog's cancel answer when it was dismissed (Escape,
// the close button, its parent closing), or the empty text when it has none. Called exactly once.
void show_message_dialog(GtkWindow* parent, const DialogSpec& spec, std::function<void(std::string)> done);

}  // namespace tallowby::desktop::platform::gtk

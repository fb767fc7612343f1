// The dialogs: the logic's message dialogs and the About window.
#include <string>

#include "core/build_config.h"
#include "desktop/platform/gtk/message_dialog.h"
#include "desktop/platform/gtk/view_entries.h"

namespace tallowby::desktop::platform::gtk {

void GtkPlatform::show_dialog(const DialogSpec& spec, std::function<void(std::string)> done) {
  const Window* parent = spec.parent ? find_window(*spec.parent) : nullptr;
  show_message_dialog(parent ? GTK_WINDOW(parent->widget.get()) : nullptr, spec, while_attached(std::move(done)));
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

}  // namespace tallowby::desktop::platform::gtk

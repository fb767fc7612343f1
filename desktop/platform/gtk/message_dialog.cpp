#include "desktop/platform/gtk/message_dialog.h"

#include <memory>
#include <utility>

#include "core/build_config.h"
#include "desktop/platform/gtk/main_loop.h"

namespace tallowby::desktop::platform::gtk {
namespace {

struct PendingAnswer {
  std::vector<std::string> buttons;
  std::string cancel_answer;
  std::function<void(std::string)> done;
  bool answered = false;
};

std::string answer_for(const PendingAnswer& pending, int response) {
  if (response >= 0 && static_cast<std::size_t>(response) < pending.buttons.size()) {
    return pending.buttons[static_cast<std::size_t>(response)];
  }
  return pending.cancel_answer;
}

void responded(GtkDialog* dialog, int response, gpointer data) {
  auto& pending = *static_cast<PendingAnswer*>(data);
  if (pending.answered) return;
  pending.answered = true;
  auto done = std::move(pending.done);
  auto answer = answer_for(pending, response);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (done) done(std::move(answer));
}

// A dialog destroyed without a response (its parent window closed) still answers, later, so the
// caller never waits forever and is not re-entered from inside a window's destruction.
void destroyed(GtkWidget*, gpointer data) {
  auto& pending = *static_cast<PendingAnswer*>(data);
  if (pending.answered) return;
  pending.answered = true;
  queue_on_main_loop([done = std::move(pending.done), answer = pending.cancel_answer]() mutable {
    if (done) done(std::move(answer));
  });
}

void free_pending(gpointer data, GClosure*) { delete static_cast<PendingAnswer*>(data); }

// How a kind of dialog looks. GTK 3 draws no icon for a message type any more, so the kinds a
// user should tell apart at a glance get the theme's icon beside the text.
struct Look {
  GtkMessageType type;
  const char* icon;  // none for a question
};

Look look_of(DialogKind kind) {
  switch (kind) {
    case DialogKind::Information:
      return {GTK_MESSAGE_INFO, "dialog-information"};
    case DialogKind::Warning:
      return {GTK_MESSAGE_WARNING, "dialog-warning"};
    case DialogKind::Question:
      break;
  }
  return {GTK_MESSAGE_QUESTION, nullptr};
}

}  // namespace

void show_message_dialog(GtkWindow* parent, const DialogSpec& spec, std::function<void(std::string)> done) {
  const auto flags = parent ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT) : GtkDialogFlags(0);
  const Look look = look_of(spec.kind);
  GtkWidget* dialog = gtk_message_dialog_new(parent, flags, look.type, GTK_BUTTONS_NONE, "%s", spec.title.c_str());
  if (look.icon != nullptr) {
    GtkWidget* image = gtk_image_new_from_icon_name(look.icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_show(image);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (!spec.message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", spec.message.c_str());
  }
  // Modal within its parent's window group only; without a parent it blocks nothing.
  if (parent) gtk_window_group_add_window(gtk_window_get_group(parent), GTK_WINDOW(dialog));
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(build::product_name).c_str());
  for (std::size_t i = 0; i < spec.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.buttons[i].c_str(), static_cast<int>(i));
  }
  if (!spec.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);

  auto* pending = new PendingAnswer{spec.buttons, spec.cancel_button.value_or(std::string()), std::move(done)};
  // The response handler owns the answer state; the destroy handler only borrows it, and runs
  // before the response handler's data is freed.
  g_signal_connect(dialog, "destroy", G_CALLBACK(destroyed), pending);
  g_signal_connect_data(dialog, "response", G_CALLBACK(responded), pending, free_pending, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tallowby::desktop::platform::gtk

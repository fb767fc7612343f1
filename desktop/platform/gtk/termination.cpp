#include "desktop/platform/gtk/termination.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>

#include "desktop/platform/gtk/object_ref.h"

namespace tallowby::desktop::platform::gtk {
namespace {

constexpr char session_manager_name[] = "org.gnome.SessionManager";

bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace

// GTK warns on every start when it cannot register with a session manager, so it is asked to
// only where one runs; without one no session end is announced anyway.
void TerminationWatch::join_session(GtkApplication* application) {
  GError* raw_error = nullptr;
  auto bus = ObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  const GErrorPtr error(raw_error);
  if (!bus || !name_has_owner(bus.get(), session_manager_name)) return;
  g_object_set(application, "register-session", TRUE, nullptr);
}

TerminationWatch::TerminationWatch(GtkApplication* application, std::function<TerminateAnswer()> ask,
                                   std::function<void()> end_now)
    : application_(application), ask_(std::move(ask)), end_now_(std::move(end_now)) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          static_cast<TerminationWatch*>(data)->request(false);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  query_end_handler_ = g_signal_connect(application_, "query-end", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                                          static_cast<TerminationWatch*>(data)->request(true);
                                        }),
                                        this);
  // An inhibition can only be ended while the application runs.
  shutdown_handler_ = g_signal_connect(application_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                                         static_cast<TerminationWatch*>(data)->settle();
                                       }),
                                       this);
}

TerminationWatch::~TerminationWatch() {
  for (const guint source : signal_sources_) g_source_remove(source);
  g_signal_handler_disconnect(application_, query_end_handler_);
  g_signal_handler_disconnect(application_, shutdown_handler_);
  settle();
}

void TerminationWatch::settle() {
  if (inhibit_cookie_ == 0) return;
  gtk_application_uninhibit(application_, inhibit_cookie_);
  inhibit_cookie_ = 0;
}

void TerminationWatch::request(bool session_end) {
  switch (ask_()) {
    case TerminateAnswer::Now:
      end_now_();
      break;
    case TerminateAnswer::Later:
      // A signal's sender does not wait for an answer; the session manager does, if asked to.
      if (session_end && inhibit_cookie_ == 0) {
        inhibit_cookie_ = gtk_application_inhibit(application_, gtk_application_get_active_window(application_),
                                                  GTK_APPLICATION_INHIBIT_LOGOUT, "Closing tabs");
      }
      break;
    case TerminateAnswer::Cancel:
      break;
  }
}

}  // namespace tallowby::desktop::platform::gtk

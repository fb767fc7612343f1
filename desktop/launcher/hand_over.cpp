#include "desktop/launcher/hand_over.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

namespace tallowby::launcher {
namespace {

// GApplication's object path for an id: "/" and the id with its dots as slashes.
std::string object_path_of(std::string_view app_id) {
  std::string path = "/";
  for (const char c : app_id) path.push_back(c == '.' ? '/' : c);
  return path;
}

// What GtkApplication sends with a remote activation: the working directory as a byte string, and
// the startup-notification id and activation token of the launch, so that the window the running
// instance shows may take the focus.
GVariant* platform_data() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  gchar* cwd = g_get_current_dir();
  g_variant_builder_add(&builder, "{sv}", "cwd", g_variant_new_bytestring(cwd));
  g_free(cwd);
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id && *id) {
    g_variant_builder_add(&builder, "{sv}", "desktop-startup-id", g_variant_new_string(id));
  }
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token && *token) {
    g_variant_builder_add(&builder, "{sv}", "activation-token", g_variant_new_string(token));
  }
  return g_variant_builder_end(&builder);
}

bool call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
          GVariant* parameters, const GVariantType* reply_type, GVariant** reply = nullptr) {
  GError* error = nullptr;
  // No auto-start: an application that is not running is started by this process, not the bus.
  GVariant* result = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, reply_type,
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
  g_clear_error(&error);
  if (!result) return false;
  if (reply) {
    *reply = result;
  } else {
    g_variant_unref(result);
  }
  return true;
}

bool has_owner(GDBusConnection* bus, const std::string& app_id) {
  GVariant* reply = nullptr;
  if (!call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", app_id.c_str()), G_VARIANT_TYPE("(b)"), &reply)) {
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

HandOver hand_over(std::string_view app_id, bool hidden) {
  GError* error = nullptr;
  // The process-wide connection: when the shell starts here after all, its application uses it.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // No session bus: the shell says so in its own words.
  if (!bus) {
    g_clear_error(&error);
    return HandOver::not_done;
  }
  const std::string id(app_id);
  bool done = false;
  if (hidden) {
    done = has_owner(bus, id);
  } else {
    // Fails when no instance owns the name, or the one that did has just ended.
    done = call(bus, id.c_str(), object_path_of(app_id).c_str(), "org.gtk.Application", "Activate",
                g_variant_new("(@a{sv})", platform_data()), G_VARIANT_TYPE("()"));
  }
  g_object_unref(bus);
  return done ? HandOver::done : HandOver::not_done;
}

}  // namespace tallowby::launcher

#include "desktop/platform/gtk/tray_item.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <cstddef>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include "desktop/platform/gtk/menu_text.h"
#include "desktop/platform/gtk/object_ref.h"

namespace tallowby::desktop::platform::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kMenuIdKey = "tallowby-menu-id";

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <property name="XAyatanaOrderingIndex" type="u" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

// The hint goes out once per process, however many items come and go.
bool reported_missing_host = false;

std::string valid_utf8(const std::string& text) {
  GCharPtr valid(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
  return valid.get();
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// IconPixmap wants ARGB32 in network byte order, not premultiplied: the bytes A, R, G, B per pixel.
GVariant* decode_icon(const std::string& png, std::string* error) {
  auto stream = ObjectRef<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
  GError* raw_error = nullptr;
  auto pixbuf = ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_stream(stream.get(), nullptr, &raw_error));
  if (!pixbuf) {
    GErrorPtr failure(raw_error);
    if (error) *error = std::string("the menu-bar icon is not a readable PNG: ") + failure->message;
    return nullptr;
  }
  const int width = gdk_pixbuf_get_width(pixbuf.get());
  const int height = gdk_pixbuf_get_height(pixbuf.get());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());

  std::string argb;
  argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guchar* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
      argb.push_back(static_cast<char>(alpha ? pixel[3] : 0xff));
      argb.append(reinterpret_cast<const char*>(pixel), 3);
    }
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(&builder, "(ii@ay)", width, height,
                        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

struct ItemState {
  std::function<void(const std::string&)> on_click;
  std::function<void(bool)> on_host;
  std::string id;
  std::string title;    // XAyatanaLabel
  std::string tooltip;  // the ToolTip's title
  std::string icon_theme_path;
  std::string icon_name;
  GVariant* icon_pixmaps = nullptr;
  ObjectRef<GDBusConnection> connection;
  ObjectRef<GCancellable> cancellable = ObjectRef<GCancellable>::adopt(g_cancellable_new());
  guint registration = 0;
  guint watch = 0;
  bool watcher_known = false;  // whether the watch has reported once
  ObjectRef<DbusmenuServer> server;
  ObjectRef<DbusmenuMenuitem> root;
  std::vector<menu::RenderedItem> shown;
  // The number each action keeps on the bus from one menu to the next: a host that clicks a row
  // of the layout it fetched just before a new one reaches the same action, not whatever row now
  // has that number or none.
  std::map<std::string, gint> numbers;
  gint next_number = 1;

  // Hosts list items by Title; an item without a label of its own still needs a name there.
  std::string title_property() const { return title.empty() ? tooltip : title; }

  void emit(const char* signal, GVariant* parameters = nullptr) {
    g_dbus_connection_emit_signal(connection.get(), nullptr, kItemPath, kItemInterface, signal, parameters, nullptr);
  }

  void forget_clicks(DbusmenuMenuitem* menu) {
    if (!menu) return;
    for (GList* child = dbusmenu_menuitem_get_children(menu); child; child = child->next) {
      g_signal_handlers_disconnect_by_data(child->data, this);
    }
  }

  ~ItemState() {
    if (watch) g_bus_unwatch_name(watch);
    g_cancellable_cancel(cancellable.get());
    if (registration) g_dbus_connection_unregister_object(connection.get(), registration);
    forget_clicks(root.get());
    server.reset();
    root.reset();
    if (icon_pixmaps) g_variant_unref(icon_pixmaps);
  }
};

void call_method(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer) {
  // ItemIsMenu is true: hosts open the exported menu on either click, so the clicks need no reply
  // beyond an empty one.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError** error,
                       gpointer data) {
  const auto& state = *static_cast<const ItemState*>(data);
  const std::string property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(state.id.c_str());
  if (property == "Title") return g_variant_new_string(state.title_property().c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return g_variant_ref(state.icon_pixmaps);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmaps();
  if (property == "IconThemePath") return g_variant_new_string(state.icon_theme_path.c_str());
  if (property == "IconName") return g_variant_new_string(state.icon_name.c_str());
  if (property == "OverlayIconName" ||
      property == "AttentionIconName" || property == "AttentionMovieName" || property == "XAyatanaLabelGuide") {
    return g_variant_new_string("");
  }
  if (property == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), state.tooltip.c_str(), "");
  }
  if (property == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (property == "Menu") return g_variant_new_object_path(kMenuPath);
  if (property == "XAyatanaLabel") return g_variant_new_string(state.title.c_str());
  if (property == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return nullptr;
}

const GDBusInterfaceVTable kItemVTable = {call_method, get_property, nullptr, {}};

void registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  GErrorPtr error(raw_error);
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  std::cerr << std::string("tray: the StatusNotifierWatcher did not take the menu-bar item: ") + error->message +
                   "\n";
}

// A watcher that restarts (the panel was restarted) forgets its items, so every appearance gets a
// registration of its own.
void watcher_appeared(GDBusConnection* connection, const char*, const char*, gpointer data) {
  auto& state = *static_cast<ItemState*>(data);
  state.watcher_known = true;
  if (state.on_host) state.on_host(true);
  g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", g_dbus_connection_get_unique_name(connection)), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, state.cancellable.get(), registered, nullptr);
}

void watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto& state = *static_cast<ItemState*>(data);
  if (state.on_host) state.on_host(false);
  if (state.watcher_known) return;
  state.watcher_known = true;
  if (reported_missing_host) return;
  reported_missing_host = true;
  std::cerr << "tray: no StatusNotifierItem host is running; the menu-bar item is not shown until one starts\n";
}

// Some hosts deliver clicks on rows they show as disabled, so the row's state decides here.
void item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
  if (!dbusmenu_menuitem_property_get_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED)) return;
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kMenuIdKey));
  if (!id) return;
  // The handler may destroy the tray item (quitting), so it runs from a copy.
  auto on_click = static_cast<ItemState*>(data)->on_click;
  if (on_click) on_click(id);
}

std::optional<std::string> check_buildable(const menu::RenderedItem& item) {
  if (item.type == menu::RenderedItem::Type::Separator) return std::nullopt;
  if (item.id.empty()) return "the menu item \"" + item.text + "\" has no id";
  if (!g_utf8_validate(item.text.data(), static_cast<gssize>(item.text.size()), nullptr)) {
    return "the menu item " + item.id + " has a label that is not UTF-8";
  }
  return std::nullopt;
}

// Every item gets its number from us, so that none collides with one the library would pick.
ObjectRef<DbusmenuMenuitem> new_root() {
  auto root = ObjectRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new_with_id(0));
  dbusmenu_menuitem_property_set(root.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                 DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
  return root;
}

}  // namespace

struct TrayItem::State : ItemState {};

TrayItem::TrayItem(std::unique_ptr<State> state) : state_(std::move(state)) {}
TrayItem::~TrayItem() = default;

std::unique_ptr<TrayItem> TrayItem::create(const Spec& spec, std::function<void(const std::string&)> on_click,
                                           std::function<void(bool present)> on_host, std::string* error) {
  auto state = std::make_unique<State>();
  state->on_click = std::move(on_click);
  state->on_host = std::move(on_host);
  state->id = valid_utf8(spec.id);
  state->tooltip = valid_utf8(spec.tooltip);
  state->icon_theme_path = valid_utf8(spec.icon_theme_path);
  state->icon_name = valid_utf8(spec.icon_name);
  state->icon_pixmaps = decode_icon(spec.icon_png, error);
  if (!state->icon_pixmaps) return nullptr;

  GError* raw_error = nullptr;
  state->connection = ObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  if (!state->connection) {
    GErrorPtr failure(raw_error);
    if (error) *error = std::string("no session bus for the menu-bar item: ") + failure->message;
    return nullptr;
  }

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  state->registration =
      g_dbus_connection_register_object(state->connection.get(), kItemPath, node->interfaces[0], &kItemVTable,
                                        static_cast<ItemState*>(state.get()), nullptr, &raw_error);
  g_dbus_node_info_unref(node);
  if (!state->registration) {
    GErrorPtr failure(raw_error);
    if (error) *error = std::string("could not export the menu-bar item: ") + failure->message;
    return nullptr;
  }

  // The server exports on the same shared session connection, so the menu lives on the unique
  // name the item registers with.
  state->server = ObjectRef<DbusmenuServer>::adopt(dbusmenu_server_new(kMenuPath));
  state->root = new_root();
  dbusmenu_server_set_root(state->server.get(), state->root.get());

  state->watch = g_bus_watch_name_on_connection(state->connection.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                watcher_appeared, watcher_vanished,
                                                static_cast<ItemState*>(state.get()), nullptr);
  return std::unique_ptr<TrayItem>(new TrayItem(std::move(state)));
}

void TrayItem::set_text(const std::string& title, const std::string& tooltip) {
  auto& state = *state_;
  const std::string new_title = valid_utf8(title);
  const std::string new_tooltip = valid_utf8(tooltip);
  const std::string old_title_property = state.title_property();
  const bool label_changed = new_title != state.title;
  const bool tooltip_changed = new_tooltip != state.tooltip;
  state.title = new_title;
  state.tooltip = new_tooltip;
  if (state.title_property() != old_title_property) state.emit("NewTitle");
  if (label_changed) state.emit("XAyatanaNewLabel", g_variant_new("(ss)", state.title.c_str(), ""));
  if (tooltip_changed) state.emit("NewToolTip");
}

std::optional<std::string> TrayItem::set_menu(const std::vector<menu::RenderedItem>& items) {
  auto& state = *state_;
  for (const auto& item : items) {
    if (auto problem = check_buildable(item)) return problem;
  }

  if (items == state.shown) return std::nullopt;

  std::map<std::string, gint> numbers;
  const auto number_of = [&](const menu::RenderedItem& item) {
    if (item.type != menu::RenderedItem::Type::Separator) {
      const auto kept = state.numbers.find(item.id);
      if (kept != state.numbers.end() && numbers.emplace(item.id, kept->second).second) return kept->second;
    }
    const gint number = state.next_number++;
    if (item.type != menu::RenderedItem::Type::Separator) numbers.emplace(item.id, number);
    return number;
  };

  auto root = new_root();
  for (const auto& item : items) {
    auto row = ObjectRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new_with_id(number_of(item)));
    switch (item.type) {
      case menu::RenderedItem::Type::Separator:
        dbusmenu_menuitem_property_set(row.get(), DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
        break;
      case menu::RenderedItem::Type::Check:
        dbusmenu_menuitem_property_set(row.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(row.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           item.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                        : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        [[fallthrough]];
      case menu::RenderedItem::Type::Normal:
        dbusmenu_menuitem_property_set(row.get(), DBUSMENU_MENUITEM_PROP_LABEL, menu_text(item.text).c_str());
        dbusmenu_menuitem_property_set_bool(row.get(), DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
        g_object_set_data_full(G_OBJECT(row.get()), kMenuIdKey, g_strdup(item.id.c_str()), g_free);
        g_signal_connect(row.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(item_activated),
                         static_cast<ItemState*>(&state));
        break;
    }
    dbusmenu_menuitem_child_append(root.get(), row.get());
  }

  // A new root rather than edited children: the server bumps the layout revision and hosts
  // fetch the whole menu again.
  state.forget_clicks(state.root.get());
  dbusmenu_server_set_root(state.server.get(), root.get());
  state.root = std::move(root);
  state.numbers = std::move(numbers);
  state.shown = items;
  return std::nullopt;
}

}  // namespace tallowby::desktop::platform::gtk

"""The application menu as the shell exports it on the session bus (org.gtk.Menus, the model
GtkApplication publishes for its menu bar), read without a display."""

from gi.repository import GLib

APP_ID = "app.tallowby.desktop"
MENUBAR_PATH = "/app/tallowby/desktop/menus/menubar"


def menu_bar(bus):
    """{submenu title: [its item labels, sections in order]} of the menu bar."""
    groups = {}

    def items_of(link):
        group, menu = link
        if (group, menu) not in groups:
            reply = bus.call(APP_ID, MENUBAR_PATH, "org.gtk.Menus", "Start", GLib.Variant("(au)", ([group],)),
                             "(a(uuaa{sv}))")[0]
            bus.call(APP_ID, MENUBAR_PATH, "org.gtk.Menus", "End", GLib.Variant("(au)", ([group],)))
            for got_group, got_menu, items in reply:
                groups[(got_group, got_menu)] = items
        return groups.get((group, menu), [])

    def labels(link):
        found = []
        for item in items_of(link):
            if ":section" in item:
                found += labels(item[":section"])
            elif "label" in item:
                found.append(item["label"])
        return found

    return {item["label"].replace("__", "_"): labels(item[":submenu"])
            for item in items_of((0, 0)) if ":submenu" in item}

"""The session-bus side of a test: a connection to the test's private bus, a stand-in
StatusNotifierWatcher (the panel side of a menu-bar item), the shell's menu-bar item and its
exported menu, and python3-dbusmock's notification daemon.

Run as a program (`/usr/bin/python3 tray.py watcher`) this file is the watcher itself: it owns
org.kde.StatusNotifierWatcher on the bus of DBUS_SESSION_BUS_ADDRESS, writes "ready" on its
standard output once it does, and keeps every registration it receives."""

import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
# Not part of the protocol: lets a test read every (sender, argument) pair the watcher was given.
WATCHER_LOG_INTERFACE = "app.tallowby.test.WatcherLog"

ITEM_PATH = "/StatusNotifierItem"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"

NOTIFICATIONS_NAME = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
  <interface name="%s">
    <method name="Registrations"><arg name="calls" type="a(ss)" direction="out"/></method>
  </interface>
</node>""" % WATCHER_LOG_INTERFACE


class Bus:
    """A connection of the test process to the test's private session bus."""

    def __init__(self, address):
        self.address = address
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def close(self):
        self.connection.close_sync(None)

    def call(self, name, path, interface, method, args=None, reply_type=None, timeout_ms=10000):
        reply = self.connection.call_sync(name, path, interface, method, args,
                                          GLib.VariantType(reply_type) if reply_type else None,
                                          Gio.DBusCallFlags.NONE, timeout_ms, None)
        return reply.unpack() if reply is not None else None

    def _bus(self, method, args=None, reply_type=None):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
                         reply_type)

    def has_owner(self, name):
        return self._bus("NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]

    def pid_of(self, name):
        return self._bus("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]

    def unique_names_of(self, pid):
        """The unique bus names that process `pid` holds."""
        found = []
        for name in self._bus("ListNames", None, "(as)")[0]:
            if not name.startswith(":"):
                continue
            try:
                if self.pid_of(name) == pid:
                    found.append(name)
            except GLib.Error:
                continue  # gone meanwhile
        return found


def _spawn_until_owned(bus, argv, env, name, what, deadline_s=30):
    from .waiting import scaled  # here, not at the top: the watcher runs this file as a program

    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               start_new_session=True)
    deadline = time.monotonic() + scaled(deadline_s)
    while not bus.has_owner(name):
        if process.poll() is not None:
            raise RuntimeError("%s ended with status %s before owning %s" % (what, process.returncode, name))
        if time.monotonic() > deadline:
            stop_process(process)
            raise RuntimeError("%s did not own %s within %d s" % (what, name, deadline_s))
        time.sleep(0.05)
    return process


def stop_process(process, grace=5.0):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=grace)


class Watcher:
    """The stand-in watcher, in a process of its own on the test's bus."""

    def __init__(self, bus, env):
        self.bus = bus
        self.process = _spawn_until_owned(bus, [PYTHON, os.path.abspath(__file__), "watcher"], env,
                                          WATCHER_NAME, "the StatusNotifierWatcher stand-in")

    def registrations(self):
        """Every RegisterStatusNotifierItem call so far, as (sender, argument) pairs, in order."""
        return [tuple(c) for c in self.bus.call(WATCHER_NAME, WATCHER_PATH, WATCHER_LOG_INTERFACE, "Registrations",
                                                None, "(a(ss))")[0]]

    def stop(self):
        stop_process(self.process)


class NotificationDaemon:
    """python3-dbusmock's notification_daemon template on the test's bus."""

    def __init__(self, bus, env, capabilities=None):
        """`capabilities`: the space-separated list GetCapabilities answers; the template's own
        (which has body-markup) when None."""
        self.bus = bus
        parameters = [] if capabilities is None else ["--parameters", json.dumps({"capabilities": capabilities})]
        self.process = _spawn_until_owned(bus, [PYTHON, "-m", "dbusmock", "--session", "--template",
                                                "notification_daemon"] + parameters, env, NOTIFICATIONS_NAME,
                                          "the dbusmock notification daemon")

    def notifications(self):
        """(summary, body) of every Notify call so far, in order."""
        calls = self.bus.call(NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, "org.freedesktop.DBus.Mock", "GetMethodCalls",
                              GLib.Variant("(s)", ("Notify",)), "(a(tav))")[0]
        return [(str(args[3]), str(args[4])) for _, args in calls]

    def stop(self):
        stop_process(self.process)


class MenuRow:
    def __init__(self, row_id, props):
        self.id = row_id
        self.props = props

    @property
    def label(self):
        return self.props.get("label", "")

    @property
    def enabled(self):
        return self.props.get("enabled", True)

    @property
    def separator(self):
        return self.props.get("type") == "separator"

    def __repr__(self):
        if self.separator:
            return "---"
        return "%d %r%s" % (self.id, self.label, "" if self.enabled else " (disabled)")


class TrayItem:
    """The shell's StatusNotifierItem and its dbusmenu, at the bus name `name`."""

    def __init__(self, bus, name, menu_path=None):
        self.bus = bus
        self.name = name
        self.menu_path = menu_path

    def properties(self):
        return self.bus.call(self.name, ITEM_PATH, "org.freedesktop.DBus.Properties", "GetAll",
                             GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")[0]

    def _menu(self):
        return self.menu_path or self.properties()["Menu"]

    def rows(self):
        """The menu's top-level rows, read afresh (a new menu renumbers them)."""
        _, (_, _, children) = self.bus.call(self.name, self._menu(), MENU_INTERFACE, "GetLayout",
                                            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [MenuRow(child[0], child[1]) for child in children]

    def labels(self):
        return [row.label for row in self.rows() if not row.separator]

    def row(self, predicate):
        """The first row whose label satisfies predicate, or None."""
        return next((r for r in self.rows() if not r.separator and predicate(r.label)), None)

    def click(self, row):
        self.bus.call(self.name, self._menu(), MENU_INTERFACE, "Event",
                      GLib.Variant("(isvu)", (row.id, "clicked", GLib.Variant("s", ""), 0)))


def find_item(bus, pid):
    """The menu-bar item exported by process `pid`, or None while it has none."""
    for name in bus.unique_names_of(pid):
        item = TrayItem(bus, name)
        try:
            item.properties()
        except GLib.Error:
            continue
        return item
    return None


# -- the watcher process ------------------------------------------------------------------------

def _run_watcher():
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    items = []
    calls = []

    def method_call(conn, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            calls.append((sender, service))
            # A path names an object of the sender; a bus name means its /StatusNotifierItem.
            item = sender + service if service.startswith("/") else service + ITEM_PATH
            if item not in items:
                items.append(item)
                conn.emit_signal(None, WATCHER_PATH, "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                 GLib.Variant("(s)", (item,)))
            invocation.return_value(None)
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        elif method == "Registrations":
            invocation.return_value(GLib.Variant("(a(ss))", (calls,)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def get_property(conn, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    for interface in node.interfaces:
        connection.register_object(WATCHER_PATH, interface, method_call, get_property, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("could not own %s" % WATCHER_NAME, file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, WATCHER_NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()


if __name__ == "__main__" and sys.argv[1:] == ["watcher"]:
    _run_watcher()

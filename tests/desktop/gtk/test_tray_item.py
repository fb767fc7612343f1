"""The menu-bar item as hosts see it: a StatusNotifierItem with a dbusmenu menu on a private session
bus, announced to a fake StatusNotifierWatcher. The probe program (TALLOWBY_TRAY_PROBE) drives one
TrayItem; every check goes through the bus."""

import json
import os
import queue
import shutil
import struct
import subprocess
import threading
import time
import zlib

import pytest

pytest.importorskip("gi", reason="/usr/bin/python3 has no gi (python3-gi)")
from gi.repository import Gio, GLib  # noqa: E402

PROBE = os.environ.get("TALLOWBY_TRAY_PROBE")
if not PROBE or not shutil.which("dbus-daemon"):
    pytest.skip("needs TALLOWBY_TRAY_PROBE and dbus-daemon", allow_module_level=True)

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_PATH = "/StatusNotifierItem"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
NO_HOST = "tray: no StatusNotifierItem host is running; the menu-bar item is not shown until one starts"
WAIT = 10.0  # seconds before a wait counts as failed; nothing measures speed

WATCHER_XML = f"""<node><interface name="{WATCHER}">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
</interface></node>"""

ROWS = [
    {"type": "normal", "id": "show-window", "text": "Open Tallowby", "enabled": True},
    {"type": "normal", "id": "row-1", "text": "Signed in as ana", "enabled": False},
    {"type": "separator"},
    {"type": "check", "id": "toggle-login", "text": "Start at login", "enabled": True, "checked": True},
    {"type": "check", "id": "keep-running-after-quit", "text": "Keep running", "enabled": True},
    {"type": "normal", "id": "quit-completely", "text": "Quit Tallowby", "enabled": True},
]


def icon_pixel(x, y):
    """RGBA of the test icon: every pixel different, half of it translucent."""
    return (x * 5, y * 5, 255 - x * 3, 255 if x < 22 else 0x80)


def write_png(path, size):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    raw = b"".join(b"\0" + b"".join(bytes(icon_pixel(x, y)) for x in range(size)) for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
                     + chunk(b"IEND", b""))


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        pump()
        result = condition()
        if result:
            return result
        time.sleep(0.01)
    pytest.fail(f"timed out waiting for {what}")


def connect(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def call(connection, name, path, interface, method, signature=None, args=None):
    parameters = GLib.Variant(signature, args) if signature else None
    return connection.call_sync(name, path, interface, method, parameters, None,
                                Gio.DBusCallFlags.NONE, -1, None).unpack()


class Watcher:
    """Owns the watcher name on a connection of its own, so that it can vanish and come back."""

    def __init__(self, address):
        self.connection = connect(address)
        self.registrations = []
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.connection.register_object("/StatusNotifierWatcher", info, self._called, None, None)
        call(self.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "RequestName", "(su)", (WATCHER, 4))

    def _called(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            self.registrations.append((sender, parameters.unpack()[0]))
        invocation.return_value(None)

    def close(self):
        self.connection.flush_sync(None)  # the last reply goes out before the name does
        self.connection.close_sync(None)


class Probe:
    def __init__(self, address, icon):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, G_DEBUG="fatal-criticals")
        self.process = subprocess.Popen([PROBE, str(icon), "tallowby-agenda", "Tallowby Agenda"], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines.put), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.errors.append), daemon=True).start()
        ready = self.next_line()
        assert ready.startswith("ready :"), ready
        self.name = ready.split()[1]

    @staticmethod
    def _read(stream, sink):
        for line in stream:
            sink(line.rstrip("\n"))

    def next_line(self):
        wait_for(lambda: not self.lines.empty(), "a line from the probe")
        return self.lines.get()

    def send(self, command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return self.next_line()

    def finish(self):
        self.process.stdin.close()
        assert self.process.wait(timeout=WAIT) == 0
        return self.errors

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def bus():
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = daemon.stdout.readline().strip()
    yield address
    daemon.terminate()
    daemon.wait()


@pytest.fixture
def icon(tmp_path):
    path = tmp_path / "icon.png"
    write_png(path, 44)
    return path


@pytest.fixture
def start(bus, icon):
    probes = []

    def start_probe():
        probes.append(Probe(bus, icon))
        return probes[-1]

    yield start_probe
    for probe in probes:
        probe.kill()


def subscribe(client, sender, interface, member, path, sink):
    client.signal_subscribe(sender, interface, member, path, None, Gio.DBusSignalFlags.NONE,
                            lambda *args: sink((args[4], args[5].unpack())))
    # The daemon handles a connection's messages in order: once this returns, the match is in place.
    call(client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId")


def properties(client, probe):
    return call(client, probe.name, ITEM_PATH, "org.freedesktop.DBus.Properties", "GetAll", "(s)", (ITEM,))[0]


def layout(client, probe):
    revision, (_, _, children) = call(client, probe.name, "/MenuBar", MENU, "GetLayout", "(iias)", (0, -1, []))
    return revision, [(number, props) for number, props, _ in children]


def click(client, probe, number):
    call(client, probe.name, "/MenuBar", MENU, "Event", "(isvu)", (number, "clicked", GLib.Variant("s", ""), 0))


def test_item_registers_exports_its_properties_and_announces_real_changes(bus, start):
    watcher = Watcher(bus)
    probe = start()
    wait_for(lambda: watcher.registrations, "the registration")
    assert watcher.registrations == [(probe.name, probe.name)]

    client = connect(bus)
    exported = properties(client, probe)
    assert {key: exported[key] for key in ("Id", "Category", "Status", "ItemIsMenu", "Menu", "XAyatanaLabel")} == {
        "Id": "tallowby-agenda", "Category": "ApplicationStatus", "Status": "Active", "ItemIsMenu": True,
        "Menu": "/MenuBar", "XAyatanaLabel": ""}
    assert exported["ToolTip"][2] == "Tallowby Agenda"
    assert exported["Title"] == "Tallowby Agenda"  # no label yet: the tooltip names the item

    [(width, height, argb)] = exported["IconPixmap"]
    argb = bytes(argb)
    assert (width, height, len(argb)) == (44, 44, 44 * 44 * 4)
    for x, y in [(0, 0), (43, 0), (10, 30), (40, 43)]:
        r, g, b, a = icon_pixel(x, y)
        offset = (y * 44 + x) * 4
        assert tuple(argb[offset:offset + 4]) == (a, r, g, b), (x, y)

    signals = []
    subscribe(client, probe.name, ITEM, None, ITEM_PATH, signals.append)
    for title, tooltip in [("9:30 Standup", "Next: Standup"), ("9:30 Standup", "Next: Standup"),
                           ("9:30 Standup", "Tallowby Agenda")]:
        assert probe.send({"text": [title, tooltip]}) == "ok"
    exported = properties(client, probe)  # signals sent before this reply are queued by now
    pump()
    assert signals == [("NewTitle", ()), ("XAyatanaNewLabel", ("9:30 Standup", "")), ("NewToolTip", ()),
                       ("NewToolTip", ())]
    assert (exported["XAyatanaLabel"], exported["Title"], exported["ToolTip"][2]) == (
        "9:30 Standup", "9:30 Standup", "Tallowby Agenda")

    watcher.close()  # the panel restarts: the item registers again, with nothing to complain about
    restarted = Watcher(bus)
    wait_for(lambda: restarted.registrations, "the registration with the restarted watcher")
    assert restarted.registrations == [(probe.name, probe.name)]
    assert probe.finish() == []


def test_menu_rows_clicks_and_replacement(bus, start):
    watcher = Watcher(bus)
    probe = start()
    wait_for(lambda: watcher.registrations, "the registration")
    client = connect(bus)

    assert probe.send({"menu": ROWS}) == "ok"
    revision, rows = layout(client, probe)
    shown = [{key: props[key] for key in ("label", "enabled", "type", "toggle-type", "toggle-state") if key in props}
             for _, props in rows]
    assert shown == [
        {"label": "Open Tallowby"},
        {"label": "Signed in as ana", "enabled": False},
        {"type": "separator"},
        {"label": "Start at login", "toggle-type": "checkmark", "toggle-state": 1},
        {"label": "Keep running", "toggle-type": "checkmark", "toggle-state": 0},
        {"label": "Quit Tallowby"},
    ]
    number = {props.get("label"): number for number, props in rows}

    # Events are handled in order: a click on the disabled row would show up before the next one.
    for labels, expected in [(["Signed in as ana", "Open Tallowby"], "click show-window"),
                             (["Start at login"], "click toggle-login"),
                             (["Keep running"], "click keep-running-after-quit")]:
        for label in labels:
            click(client, probe, number[label])
        assert probe.next_line() == expected

    broken = [ROWS[0], {"type": "normal", "id": "", "text": "Nameless", "enabled": True}]
    assert probe.send({"menu": broken}).startswith("error ")
    assert layout(client, probe) == (revision, rows)

    # The same rows again change nothing a host would fetch.
    assert probe.send({"menu": ROWS}) == "ok"
    assert layout(client, probe) == (revision, rows)

    updates = []
    subscribe(client, probe.name, MENU, "LayoutUpdated", "/MenuBar", updates.append)
    refresh = {"type": "normal", "id": "agenda-refresh", "text": "Refresh", "enabled": True}
    assert probe.send({"menu": [refresh, ROWS[5]]}) == "ok"
    wait_for(lambda: updates, "LayoutUpdated")
    new_revision, new_rows = layout(client, probe)
    assert new_revision > revision
    assert [props["label"] for _, props in new_rows] == ["Refresh", "Quit Tallowby"]
    # A row that stays keeps its number, so a click sent from the layout fetched before still
    # reaches it; a number whose row is gone reaches nothing.
    assert new_rows[1][0] == number["Quit Tallowby"]
    assert new_rows[0][0] not in number.values()
    with pytest.raises(GLib.Error):
        click(client, probe, number["Open Tallowby"])
    click(client, probe, number["Quit Tallowby"])
    assert probe.next_line() == "click quit-completely"
    click(client, probe, new_rows[0][0])
    assert probe.next_line() == "click agenda-refresh"
    assert probe.finish() == []


def shown_by_host(label):
    """The text a dbusmenu host shows for a label: "_" marks the next character as the mnemonic
    and is not shown, "__" shows one "_"."""
    text, escaped = "", False
    for c in label:
        if c == "_" and not escaped:
            escaped = True
            continue
        text += c
        escaped = False
    return text


def test_labels_show_their_underscores_as_written(bus, start):
    watcher = Watcher(bus)
    probe = start()
    wait_for(lambda: watcher.registrations, "the registration")
    client = connect(bus)
    titles = ["live_at_5", "__init__", "_", "Late_Night Listening", "no underscore"]
    rows = [{"type": "normal", "id": "open:%d" % i, "text": t, "enabled": True} for i, t in enumerate(titles)]
    rows.append({"type": "check", "id": "toggle-login", "text": "start_at_login", "enabled": True})

    assert probe.send({"menu": rows}) == "ok"
    _, exported = layout(client, probe)
    assert [shown_by_host(props["label"]) for _, props in exported] == titles + ["start_at_login"]
    assert probe.finish() == []


def test_without_a_watcher_it_says_so_once_and_registers_when_one_appears(bus, start):
    probe = start()
    wait_for(lambda: probe.errors, "the missing-host line")
    assert probe.send({"text": ["Later", "Tallowby Agenda"]}) == "ok"

    watcher = Watcher(bus)
    wait_for(lambda: watcher.registrations, "the registration")
    assert watcher.registrations == [(probe.name, probe.name)]
    assert probe.finish() == [NO_HOST]

"""The X side of a test: top-level windows, their titles and geometry, keyboard and pointer input,
the window manager's close request, and screenshots.

There is no window manager on the test display: windows sit where the application puts them,
`xdotool windowactivate` is refused, and keyboard input reaches a window after
`xdotool windowfocus --sync`. A close request is the ICCCM WM_DELETE_WINDOW client message that a
window manager sends when the user closes a window; the application may refuse it."""

import ctypes
import ctypes.util
import re
import subprocess
from dataclasses import dataclass

from .image import Shot


class XError(RuntimeError):
    pass


@dataclass(frozen=True)
class Window:
    wid: int
    title: str
    x: int
    y: int
    width: int
    height: int
    transient_for: int  # 0 when the window is not a dialog of another window
    pid: int  # 0 when the window does not name its process

    def __str__(self):
        extra = " transient for 0x%x" % self.transient_for if self.transient_for else ""
        return "0x%x %r %dx%d+%d+%d pid %d%s" % (self.wid, self.title, self.width, self.height,
                                                 self.x, self.y, self.pid, extra)


class Display:
    def __init__(self, name, env):
        self.name = name
        self.env = dict(env, DISPLAY=name, LC_ALL="C.UTF-8")

    def _run(self, args, check=True, timeout=20):
        done = subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
        if check and done.returncode != 0:
            raise XError("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                 done.stderr.decode(errors="replace").strip()))
        return done

    # -- windows ------------------------------------------------------------------------------

    def _visible_ids(self):
        # Top-level windows only (children of the root window) that are mapped and viewable.
        done = self._run(["xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--name", ""],
                         check=False)
        return [int(line) for line in done.stdout.decode().split() if line.strip().isdigit()]

    def _properties(self, wid):
        done = self._run(["xprop", "-id", str(wid), "-notype", "_NET_WM_NAME", "WM_NAME",
                          "WM_TRANSIENT_FOR", "_NET_WM_PID"], check=False)
        props = {}
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            name, sep, value = line.partition(" = ")
            if not sep:
                name, sep, value = line.partition(": ")
            if sep:
                props[name.strip()] = value.strip()
        return props

    @staticmethod
    def _string(value):
        if not value or not value.startswith('"'):
            return ""
        text = value[1:value.rfind('"')] if value.rfind('"') > 0 else value[1:]
        return re.sub(r'\\(.)', r'\1', text)

    def _geometry(self, wid):
        done = self._run(["xdotool", "getwindowgeometry", "--shell", str(wid)])
        values = dict(line.split("=", 1) for line in done.stdout.decode().split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def windows(self):
        """The visible top-level windows that have a title (the application's windows and dialogs)."""
        found = []
        for wid in self._visible_ids():
            props = self._properties(wid)
            title = self._string(props.get("_NET_WM_NAME")) or self._string(props.get("WM_NAME"))
            if not title:
                continue
            transient = 0
            m = re.search(r"window id # (0x[0-9a-fA-F]+)", props.get("WM_TRANSIENT_FOR", ""))
            if m:
                transient = int(m.group(1), 16)
            pid_text = props.get("_NET_WM_PID", "")
            pid = int(pid_text) if pid_text.isdigit() else 0
            try:
                x, y, width, height = self._geometry(wid)
            except (XError, KeyError, ValueError):
                continue  # gone meanwhile
            found.append(Window(wid, title, x, y, width, height, transient, pid))
        return found

    def describe(self):
        windows = self.windows()
        if not windows:
            return "visible titled windows: none"
        return "visible titled windows:\n" + "\n".join("  %s" % w for w in windows)

    def is_viewable(self, wid):
        return wid in self._visible_ids()

    # -- input --------------------------------------------------------------------------------

    def focus(self, wid):
        self._run(["xdotool", "windowfocus", "--sync", str(wid)])

    def focus_nothing(self):
        """Takes the keyboard focus from every window (XSetInputFocus to None), as when the user
        works in another application."""
        lib = _xlib()
        dpy = lib.XOpenDisplay(self.name.encode())
        if not dpy:
            raise XError("cannot open display %s" % self.name)
        try:
            lib.XSetInputFocus(dpy, 0, 0, 0)  # None, RevertToNone, CurrentTime
            lib.XSync(dpy, 0)
        finally:
            lib.XCloseDisplay(dpy)

    def key(self, wid, *keys):
        """Gives the window the keyboard focus and types the key combinations (xdotool names)."""
        self.focus(wid)
        self._run(["xdotool", "key", "--clearmodifiers"] + list(keys))

    def type_keys(self, *keys):
        """Types the key combinations wherever the keyboard goes now (an open menu's grab)."""
        self._run(["xdotool", "key", "--clearmodifiers"] + list(keys))

    def click(self, x, y, button=1):
        self._run(["xdotool", "mousemove", "--sync", str(x), str(y)])
        self._run(["xdotool", "click", str(button)])

    def request_close(self, wid):
        """Sends WM_DELETE_WINDOW to the window, as a window manager does when the user closes it."""
        send_delete_window(self.name, wid)

    # -- pictures -----------------------------------------------------------------------------

    def screenshot(self):
        done = self._run(["/usr/bin/import", "-display", self.name, "-window", "root", "-depth", "8", "ppm:-"],
                         timeout=60)
        return Shot.from_ppm(done.stdout)


# -- the close request, through Xlib ----------------------------------------------------------

_CLIENT_MESSAGE = 33
_NO_EVENT_MASK = 0


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.restype = ctypes.c_int
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def send_delete_window(display_name, wid):
    lib = _xlib()
    dpy = lib.XOpenDisplay(display_name.encode())
    if not dpy:
        raise XError("cannot open display %s" % display_name)
    try:
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = wid
        event.xclient.message_type = lib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = lib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not lib.XSendEvent(dpy, wid, 0, _NO_EVENT_MASK, ctypes.byref(event)):
            raise XError("XSendEvent refused the close request for 0x%x" % wid)
        lib.XSync(dpy, 0)
    finally:
        lib.XCloseDisplay(dpy)

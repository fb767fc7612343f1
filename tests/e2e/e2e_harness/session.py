"""A private X display (Xvfb) and a private D-Bus session bus for one test, and the clean-up of
every process that was started for it.

Each process started for a test carries the variable TALLOWBY_E2E_RUN with a value of its own;
processes that leave their parent's process group (sandbox helpers, bus-activated services) are
still found by it and stopped by their process id."""

import os
import select
import signal
import subprocess
import time
import uuid

from .waiting import scaled

SCREEN = "1920x1200x24"
MARKER = "TALLOWBY_E2E_RUN"


def _read_line(fd, timeout, what):
    deadline = time.monotonic() + scaled(timeout)
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise RuntimeError("%s did not report within %.0f s (got %r)" % (what, scaled(timeout), data))
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise RuntimeError("%s ended before reporting (got %r)" % (what, data))
            data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


def marked_pids(token):
    """Process ids whose environment holds MARKER=token."""
    needle = ("%s=%s" % (MARKER, token)).encode() + b"\0"
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                environ = f.read() + b"\0"
        except OSError:
            continue
        if environ.startswith(needle) or b"\0" + needle in environ:
            found.append(int(name))
    return found


def _alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except (OSError, IndexError):
        return False


def stop_pids(pids, grace=5.0):
    """SIGTERM to each, SIGKILL to those still alive after `grace` seconds."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + scaled(grace)
    while time.monotonic() < deadline and any(_alive(p) for p in pids):
        time.sleep(0.05)
    for pid in pids:
        if _alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def stop_popen(process, grace=5.0):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=scaled(grace))
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=scaled(grace))


class DesktopSession:
    """Xvfb and dbus-daemon for one test; `env` holds DISPLAY and DBUS_SESSION_BUS_ADDRESS."""

    def __init__(self, directory, base_env):
        self.directory = str(directory)
        self.token = uuid.uuid4().hex
        self.base_env = dict(base_env)
        self.base_env[MARKER] = self.token
        self.xvfb = None
        self.bus = None
        self.display = None
        self.bus_address = None
        self.logs = []

    def _log(self, name):
        path = os.path.join(self.directory, name)
        self.logs.append(path)
        return open(path, "wb")

    def _spawn_reporting(self, argv, what, env):
        """Starts argv with a pipe whose descriptor replaces "{fd}" in its arguments and returns
        the process and the first line it writes there."""
        read_fd, write_fd = os.pipe()
        try:
            with self._log(os.path.basename(argv[0]) + ".log") as log:
                process = subprocess.Popen(argv[:1] + [a.replace("{fd}", str(write_fd)) for a in argv[1:]],
                                           pass_fds=(write_fd,), stdin=subprocess.DEVNULL,
                                           stdout=log, stderr=log,
                                           env=env, start_new_session=True)
            os.close(write_fd)
            write_fd = None
            line = _read_line(read_fd, 20, what)
            return process, line
        finally:
            if write_fd is not None:
                os.close(write_fd)
            os.close(read_fd)

    def start(self):
        os.makedirs(self.directory, exist_ok=True)
        self.xvfb, number = self._spawn_reporting(
            ["Xvfb", "-displayfd", "{fd}", "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset"],
            "Xvfb", self.base_env)
        self.display = ":" + number
        env = dict(self.base_env, DISPLAY=self.display)
        self.bus, self.bus_address = self._spawn_reporting(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"],
            "dbus-daemon", env)
        return self

    @property
    def env(self):
        return dict(self.base_env, DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address)

    def leftovers(self):
        return [p for p in marked_pids(self.token) if _alive(p)]

    def stop(self):
        """Stops every marked process (bus-activated services, helpers that left their process
        group), then the bus and the display."""
        own = {p.pid for p in (self.xvfb, self.bus) if p is not None}
        stop_pids([p for p in self.leftovers() if p not in own])
        stop_popen(self.bus)
        stop_popen(self.xvfb)
        stop_pids(self.leftovers())

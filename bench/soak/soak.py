"""The shell left running for a long time under a steady stream of what a user and the service do:
tabs opened and closed, pages reloaded and navigated, the agenda refreshed every few seconds,
reminders posted, quits asked for and cancelled. It reads the resident memory and the open file
descriptors of every process of the shell's tree after a warm-up and at the end, and fails when
they grew past the bounds below.

Run through bench/soak/run, which builds the shell first; see bench/README.md for the bounds."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from e2e_harness.driver import Desktop  # noqa: E402
from e2e_harness.fake import FakeService  # noqa: E402
from e2e_harness.session import DesktopSession  # noqa: E402
from e2e_harness.shell import ShellHome  # noqa: E402
from e2e_harness.tray import Bus, NotificationDaemon, Watcher, find_item  # noqa: E402
from e2e_harness.waiting import wait_for  # noqa: E402

APP_NAME = "app.tallowby.desktop"
APP_PATH = "/app/tallowby/desktop"
MAX_TABS = 5

# Growth allowed between the end of the warm-up and the end of the run; the reasons are in
# bench/README.md.
SHELL_RSS_GROWTH_KB = 32 * 1024
TREE_RSS_GROWTH_FRACTION = 0.25
FD_GROWTH = 16


def activate(env, action):
    """Starts an application action over D-Bus, as a menu, a key or the tray item would."""
    subprocess.run(["gdbus", "call", "--session", "--dest", APP_NAME, "--object-path", APP_PATH, "--method",
                    "org.gtk.Actions.Activate", action, "[]", "{}"], env=env, check=True, timeout=30,
                   stdout=subprocess.DEVNULL)


def children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


def tree(pid):
    pids = [pid]
    for child in children(pid):
        pids += tree(child)
    return pids


def reading(pid):
    """{(name, pid): (rss kB, descriptors)} for every process of the tree under pid."""
    result = {}
    for p in tree(pid):
        try:
            with open("/proc/%d/comm" % p) as f:
                name = f.read().strip()
            with open("/proc/%d/status" % p) as f:
                rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
            fds = len(os.listdir("/proc/%d/fd" % p))
        except (OSError, StopIteration):
            continue
        result[(name, p)] = (rss, fds)
    return result


def show(title, values):
    print(title)
    for (name, pid), (rss, fds) in sorted(values.items(), key=lambda kv: kv[0][1]):
        print("  %-22s %7d  rss %8.1f MB  fds %4d" % (name, pid, rss / 1024, fds))
    print("  %-30s rss %8.1f MB" % ("whole tree", sum(v[0] for v in values.values()) / 1024))
    sys.stdout.flush()


def compare(start, end):
    """The bounds that failed, as lines; empty when the run held."""
    failures = []
    start_total = sum(v[0] for v in start.values())
    end_total = sum(v[0] for v in end.values())
    if end_total > start_total * (1 + TREE_RSS_GROWTH_FRACTION):
        failures.append("the tree's resident memory grew from %.1f MB to %.1f MB (more than %d %%)"
                        % (start_total / 1024, end_total / 1024, TREE_RSS_GROWTH_FRACTION * 100))
    for key, (rss, fds) in end.items():
        if key not in start:
            continue
        rss0, fds0 = start[key]
        if fds - fds0 > FD_GROWTH:
            failures.append("%s %d: descriptors grew from %d to %d" % (key[0], key[1], fds0, fds))
        if key[0] == "tallowby" and rss - rss0 > SHELL_RSS_GROWTH_KB:
            failures.append("the shell's own resident memory grew from %.1f MB to %.1f MB"
                            % (rss0 / 1024, rss / 1024))
    for key in start:
        if key not in end:
            failures.append("%s %d ended during the run" % key)
    return failures


class Soak:
    def __init__(self, desktop, bus, item_watch):
        self.desktop = desktop
        self.env = desktop.session.env
        self.bus = bus
        self.item_watch = item_watch
        self.step = 0
        self.counts = {}

    def count(self, what):
        self.counts[what] = self.counts.get(what, 0) + 1

    def dismiss_dialogs(self):
        """Answers every open dialog with Escape: a leave question is answered "Stay"."""
        for dialog in self.desktop.dialogs():
            self.desktop.display.key(dialog.wid, "Escape")
            self.count("dialogs answered Stay")

    def tabs(self):
        return self.desktop.tab_windows()

    def busy_tab(self):
        return next((w for w in self.tabs() if w.title == "Busy"), None)

    def focus_other_tab(self):
        # Menu actions act on the focused tab: keep that one off the busy page, which must stay to
        # answer the quits.
        others = [w for w in self.tabs() if w.title != "Busy"]
        if others:
            self.desktop.display.focus(others[-1].wid)

    def open_tab(self):
        if len(self.tabs()) < MAX_TABS:
            activate(self.env, "new-tab")
            self.count("tabs opened")

    def close_tab(self):
        tabs = [w for w in self.tabs() if w.title != "Busy"]
        if len(tabs) > 1:
            self.desktop.display.request_close(tabs[-1].wid)
            self.count("close requests")

    def navigate(self):
        self.focus_other_tab()
        for action in ("home", "back", "forward"):
            activate(self.env, action)
        self.count("navigations")

    def reload(self):
        self.focus_other_tab()
        activate(self.env, "reload")
        self.count("reloads")

    def refresh_agenda(self):
        activate(self.env, "agenda-refresh")
        self.count("agenda refreshes")

    def move_event(self):
        # The soon event moves to a few minutes from now: a new reminder at the next render.
        self.desktop.service.reset_agenda()
        self.count("events moved")

    def open_from_tray(self):
        item = find_item(self.bus, self.desktop.shell.pid)
        row = item.row(lambda label: "Rehearsal" in label) if item else None
        if row is not None:
            item.click(row)
            self.count("tray rows opened")

    def quit_and_stay(self):
        # The busy page, oldest tab, is asked first; its "Stay" cancels the quit.
        if self.busy_tab() is None:
            raise AssertionError("the busy page is gone: a quit would end the shell")
        activate(self.env, "quit")
        try:
            dialog = wait_for(lambda: self.desktop.dialogs(), timeout=20, what="the leave question")[0]
        except AssertionError:
            self.count("quits with no question")
            return
        self.desktop.display.key(dialog.wid, "Escape")
        self.count("quits cancelled")
        self.focus_other_tab()

    def run_step(self):
        self.desktop.shell.check_running()
        self.dismiss_dialogs()
        actions = [self.open_tab, self.refresh_agenda, self.reload, self.open_tab, self.navigate,
                   self.refresh_agenda, self.close_tab, self.open_from_tray, self.refresh_agenda, self.close_tab]
        actions[self.step % len(actions)]()
        if self.step % 15 == 7:
            self.move_event()
        if self.step % 40 == 20:
            self.quit_and_stay()
        self.step += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--warm-up-minutes", type=float, default=5.0)
    parser.add_argument("--interval", type=float, default=3.0, help="seconds between two actions")
    parser.add_argument("--report-minutes", type=float, default=5.0)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tallowby-soak-")
    home = ShellHome(os.path.join(work, "shell"))
    session = DesktopSession(os.path.join(work, "session"), base_env=home.env()).start()
    service = FakeService(state_dir=os.path.join(work, "fake-state")).__enter__()
    bus = Bus(session.env["DBUS_SESSION_BUS_ADDRESS"])
    watcher = Watcher(bus, session.env)
    notifications = NotificationDaemon(bus, session.env)
    logs = os.path.join(work, "logs")
    os.makedirs(logs)
    desktop = Desktop(options.binary, session, home, service, logs)
    failures = []
    try:
        home.write_last_url(service.url("/busy"))
        desktop.start_shell(extra_env={"TALLOWBY_DESKTOP_SESSION": service.new_session("soak@example.org")})
        desktop.wait_for_tab("Busy", timeout=60)
        desktop.wait_on_the_bus()
        soak = Soak(desktop, bus, watcher)
        started = time.monotonic()
        warm_up_end = started + options.warm_up_minutes * 60
        end = started + options.minutes * 60
        next_report = warm_up_end
        baseline = None
        show("at the first window", reading(desktop.shell.pid))
        while time.monotonic() < end:
            soak.run_step()
            time.sleep(options.interval)
            now = time.monotonic()
            if now >= next_report:
                values = reading(desktop.shell.pid)
                if baseline is None:
                    baseline = values
                    show("after the warm-up (%.0f min): the baseline" % options.warm_up_minutes, values)
                else:
                    show("at %.0f min" % ((now - started) / 60), values)
                next_report = now + options.report_minutes * 60
        soak.dismiss_dialogs()
        time.sleep(options.interval)
        final = reading(desktop.shell.pid)
        show("at the end (%.0f min)" % ((time.monotonic() - started) / 60), final)
        print("actions: " + ", ".join("%s %d" % kv for kv in sorted(soak.counts.items())))
        print("reminders posted: %d" % len(notifications.notifications()))
        failures = compare(baseline or final, final)
    finally:
        try:
            desktop.stop_all()
        finally:
            notifications.stop()
            watcher.stop()
            bus.close()
            service.__exit__(None, None, None)
            session.stop()
    for line in failures:
        print("soak: " + line, file=sys.stderr)
    if failures:
        print("soak: FAILED (logs in %s)" % logs)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("soak: held every bound")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())

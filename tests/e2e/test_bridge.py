"""The Bridge as the shell's child: started at launch when paired, shown in the menu-bar item's menu,
restarted after a late crash but not after a quick one, paused and resumed from the menu, stopped
with the shell, and a leftover child of an earlier run replaced. The Bridge is the fake one of
tests/fake_bridge, installed beside a copy of the shell as a build tree's resource directory."""

import json
import os
import signal
import subprocess
import time

import pytest

from e2e_harness.driver import place
from e2e_harness.tray import find_item
from e2e_harness.waiting import scaled, wait_for

PAIRED = {"server": "http://127.0.0.1", "token": "bridge-token", "deviceId": "d1", "robotName": "Juniper",
          "localAccess": "terminal"}
RUNNING_ROW = "Juniper can use this PC \u00b7 Files and terminal"


@pytest.fixture
def bridge(desktop, tmp_path):
    fake_bridge = os.environ.get("TALLOWBY_FAKE_BRIDGE", "")
    if not (fake_bridge and os.access(fake_bridge, os.X_OK)):
        pytest.skip("TALLOWBY_FAKE_BRIDGE is not set to the built fake-bridge program")
    app = tmp_path / "app"
    desktop.copy_program(app)
    place(fake_bridge, app / "tallowby-bridge")
    helper = BridgeHome(desktop)
    try:
        yield helper
    finally:
        desktop.stop_all()
        helper.kill_leftovers()


class BridgeHome:
    """The Bridge's files in the test's home, and what the fake Bridge recorded."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.home = os.path.join(desktop.home.home, ".tallowby")
        os.makedirs(self.home, exist_ok=True)

    def path(self, name):
        return os.path.join(self.home, name)

    def pair(self):
        with open(self.path("bridge.json"), "w", encoding="utf-8") as f:
            json.dump(PAIRED, f)

    def control(self, behaviour):
        with open(self.path("fake-bridge.json"), "w", encoding="utf-8") as f:
            json.dump(behaviour, f)

    def calls(self, command=None):
        try:
            with open(self.path("fake-bridge-calls.jsonl"), encoding="utf-8") as f:
                calls = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return [c for c in calls if command is None or (c["args"] and c["args"][0] == command)]

    def log(self):
        try:
            with open(self.path("bridge-app.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for_starts(self, count, timeout=30):
        return wait_for(lambda: self.calls("start") if len(self.calls("start")) >= count else None, timeout,
                        what="%d start(s) of the Bridge" % count, describe=lambda: repr(self.calls()))

    def kill_leftovers(self):
        """Ends every fake Bridge of this test still running (they live in groups of their own, out
        of the shell's reach); a process that merely reuses an id is left alone."""
        for call in self.calls():
            try:
                if os.path.basename(os.readlink("/proc/%d/exe" % call["pid"])) != "tallowby-bridge":
                    continue
                os.kill(call["pid"], signal.SIGKILL)
            except (OSError, ProcessLookupError):
                pass


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is no running Bridge either.
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def tray_item(desktop, bus):
    return wait_for(lambda: find_item(bus, desktop.shell.pid), what="the shell's menu-bar item",
                    check=desktop.shell.check_running)


def wait_for_labels(desktop, item, predicate, what, timeout=30):
    return wait_for(lambda: predicate(item.labels()), timeout, what=what,
                    describe=lambda: "menu rows: %r" % (item.labels(),), check=desktop.shell.check_running)


def click(item, label):
    row = item.row(lambda text: text == label)
    assert row is not None, item.labels()
    item.click(row)


def test_a_paired_bridge_runs_as_a_child_and_shows_in_the_menu(desktop, bridge, bus):
    bridge.pair()
    bridge.log_before = "line of an earlier run\n"
    with open(bridge.path("bridge-app.log"), "w", encoding="utf-8") as f:
        f.write(bridge.log_before)
    desktop.start_shell(args=["--hidden"])
    started = bridge.wait_for_starts(1)[0]
    assert started["args"] == ["start"]
    assert started["env"]["TALLOWBY_BRIDGE_HOST"] == "Tallowby"
    assert started["env"]["HOME"] == desktop.home.home
    # Its own process group: a Ctrl+C in the shell's terminal does not reach it as well.
    assert started["pgid"] == started["pid"] != desktop.shell.pid
    item = tray_item(desktop, bus)
    wait_for_labels(desktop, item, lambda labels: RUNNING_ROW in labels and "Pause Robot on This PC" in labels,
                    "the running Bridge's rows")
    wait_for(lambda: "started" in bridge.log(), what="the child's output in the log")
    assert bridge.log().startswith(bridge.log_before), "the log is appended to, never truncated"


def test_a_bridge_that_fails_at_once_shows_its_last_line_and_is_not_restarted(desktop, bridge, bus):
    bridge.pair()
    bridge.control({"start": {"fail_after": 0, "last_line": "[12:00:00 ERROR] token expired", "exit_code": 3}})
    desktop.start_shell(args=["--hidden"])
    item = tray_item(desktop, bus)
    wait_for_labels(desktop, item, lambda labels: "token expired" in labels and "Start Robot Again" in labels,
                    "the failure's last log line")
    time.sleep(7)
    assert len(bridge.calls("start")) == 1


def test_a_bridge_killed_after_25_seconds_is_started_again_5_seconds_later(desktop, bridge, bus):
    bridge.pair()
    desktop.start_shell(args=["--hidden"])
    first = bridge.wait_for_starts(1)[0]
    time.sleep(max(0.0, 25.5 - (time.monotonic() - first["monotonic"])))
    killed_at = time.monotonic()
    os.kill(first["pid"], signal.SIGKILL)
    item = tray_item(desktop, bus)
    second = bridge.wait_for_starts(2, timeout=20)[1]
    restarted_after = time.monotonic() - killed_at
    assert 4.5 <= restarted_after <= scaled(12), restarted_after
    assert second["pid"] != first["pid"]
    wait_for_labels(desktop, item, lambda labels: RUNNING_ROW in labels, "the restarted Bridge's rows")


def test_pause_stops_the_child_and_resume_starts_a_new_one(desktop, bridge, bus):
    bridge.pair()
    desktop.start_shell(args=["--hidden"])
    first = bridge.wait_for_starts(1)[0]
    item = tray_item(desktop, bus)
    wait_for_labels(desktop, item, lambda labels: "Pause Robot on This PC" in labels, "the pause row")
    click(item, "Pause Robot on This PC")
    wait_for(lambda: not alive(first["pid"]), what="the paused child to end")
    assert "stopped" in bridge.log(), "the child got SIGTERM and stopped cleanly"
    with open(bridge.path("desktop-paused"), encoding="utf-8") as f:
        assert f.read() == "Paused from the Tallowby menu bar item.\n"
    wait_for_labels(desktop, item, lambda labels: "Juniper is paused on this PC" in labels, "the paused rows")
    time.sleep(1)
    assert len(bridge.calls("start")) == 1

    click(item, "Resume Robot")
    second = bridge.wait_for_starts(2)[1]
    assert alive(second["pid"])
    assert not os.path.exists(bridge.path("desktop-paused"))
    wait_for_labels(desktop, item, lambda labels: RUNNING_ROW in labels, "the resumed Bridge's rows")


def test_ctrl_q_sends_sigterm_to_the_child(desktop, bridge):
    bridge.pair()
    desktop.start_shell()
    child = bridge.wait_for_starts(1)[0]
    window = desktop.wait_for_tab("Dashboard")
    desktop.display.key(window.wid, "ctrl+q")
    wait_for(lambda: desktop.shell.process.poll() is not None, what="the shell to exit")
    wait_for(lambda: not alive(child["pid"]), what="the child to end")
    assert "stopped" in bridge.log(), "the child ended by SIGTERM, cleanly"
    assert len(bridge.calls("start")) == 1


def test_a_leftover_child_of_an_earlier_run_is_replaced(desktop, bridge):
    bridge.pair()
    env = dict(desktop.shell_env())
    env["TALLOWBY_BRIDGE_HOST"] = "Tallowby"
    leftover = subprocess.Popen([os.path.join(os.path.dirname(desktop.binary), "tallowby-bridge"), "start"],
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        wait_for(lambda: os.path.exists(bridge.path("bridge-status.json")), what="the leftover's status file")
        desktop.start_shell(args=["--hidden"])
        wait_for(lambda: leftover.poll() is not None, what="the leftover Bridge to end")
        assert leftover.returncode == 0, "ended by SIGTERM"
        starts = bridge.wait_for_starts(2)
        assert starts[1]["pid"] != leftover.pid
        assert alive(starts[1]["pid"])
    finally:
        if leftover.poll() is None:
            leftover.kill()
            leftover.wait()


def test_a_set_up_clicked_through_the_dialogs_pairs_and_starts_the_bridge(desktop, bridge, bus, notification_daemon):
    session = desktop.service.new_session()
    desktop.start_shell(args=["--hidden"], extra_env={"TALLOWBY_DESKTOP_SESSION": session})
    item = tray_item(desktop, bus)
    wait_for_labels(desktop, item, lambda labels: "Let Your Robot Use This PC\u2026" in labels, "the set-up row")
    click(item, "Let Your Robot Use This PC\u2026")

    def dialog(other_than=0):
        found = [w for w in desktop.windows() if w.title == "Tallowby" and w.wid != other_than]
        return found[0] if found else None

    # Both dialogs take their first button on Return: "Files and Terminal", then "I Agree".
    access = wait_for(dialog, what="the access-level dialog", describe=desktop.describe,
                      check=desktop.shell.check_running)
    desktop.display.key(access.wid, "Return")
    waiver = wait_for(lambda: dialog(other_than=access.wid), what="the waiver dialog", describe=desktop.describe,
                      check=desktop.shell.check_running)
    assert [c["args"] for c in bridge.calls("waiver")] == [["waiver", "terminal"]]
    desktop.display.key(waiver.wid, "Return")

    setup = wait_for(lambda: bridge.calls("setup"), what="the Bridge's setup command")[0]
    pairings = desktop.service.call("GET", "/__test/pairings").json()["pairings"]
    assert [(p["access"], p["acceptedWaiverVersion"]) for p in pairings] == [("terminal", "w-7")]
    assert setup["args"] == ["setup", pairings[0]["code"], "--server", desktop.service.base_url, "--allow",
                             "terminal", "--yes", "--foreground"]
    bridge.wait_for_starts(1)
    wait_for_labels(desktop, item, lambda labels: RUNNING_ROW in labels, "the running Bridge's rows")
    wait_for(lambda: any(n[0] == "Your robot can use this computer" for n in notification_daemon.notifications()),
             what="the completion notification", describe=lambda: repr(notification_daemon.notifications()))
    # The session went only into the Authorization header of the pairing call.
    calls = desktop.service.requests("/trpc/user.agent.devices.startPairing")
    assert [c["bearerValid"] for c in calls] == [True]

"""The `tallowby` program before the shell: a start while an instance runs asks that instance to
show a window (and a hidden one asks nothing) without loading the shell module, passing the
launch's startup-notification id and activation token as a remote GtkApplication does; with no
instance it loads the module from its resource directory and runs the shell; without the module
it says so."""

import os
import subprocess

import pytest

from e2e_harness.driver import SHELL_MODULE
from e2e_harness.waiting import wait_for


@pytest.fixture
def app_dir(desktop, tmp_path):
    """A copy of the program and its module in a directory of their own, as a build tree has them."""
    directory = tmp_path / "app"
    desktop.copy_program(directory)
    return directory


def focused_window(desktop):
    done = subprocess.run(["xdotool", "getwindowfocus"], env=desktop.display.env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, timeout=20)
    return int(done.stdout.strip()) if done.stdout.strip().isdigit() else None


def test_a_second_start_hands_over_without_the_shell_module(desktop, app_dir):
    desktop.start_shell(args=["--hidden"])
    desktop.wait_on_the_bus()
    # The running shell has its module loaded; later starts cannot load it any more.
    os.unlink(app_dir / SHELL_MODULE)

    desktop.check_second_starts()


def test_a_second_start_brings_the_window_to_the_front_with_the_launch_s_ids(desktop):
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")
    monitor_log = os.path.join(desktop.log_dir, "activate-calls.txt")
    with open(monitor_log, "wb") as out:
        monitor = subprocess.Popen(["dbus-monitor", "--session",
                                    "type='method_call',interface='org.gtk.Application',member='Activate'"],
                                   env=desktop.session.env, stdout=out, stderr=subprocess.DEVNULL)
    try:
        # The monitor is listening once it has written its own name's arrival. The startup id has
        # no time stamp: with none the window takes the focus at the current time.
        wait_for(lambda: os.path.getsize(monitor_log) > 0, what="dbus-monitor to listen")
        desktop.display.focus_nothing()
        assert focused_window(desktop) != window.wid
        desktop.launch_again(extra_env={"DESKTOP_STARTUP_ID": "launch-7",
                                       "XDG_ACTIVATION_TOKEN": "token-of-launch-7"})
        wait_for(lambda: focused_window(desktop) == window.wid, what="the tab window to have the focus",
                 describe=desktop.describe, check=desktop.shell.check_running)

        def call_logged():
            with open(monitor_log, encoding="utf-8", errors="replace") as f:
                text = f.read()
            return text if "member=Activate" in text and "token-of-launch-7" in text else None
        text = wait_for(call_logged, what="the Activate call in the monitor's log")
    finally:
        monitor.terminate()
        monitor.wait(timeout=10)
    assert "path=/app/tallowby/desktop; interface=org.gtk.Application; member=Activate" in text, text
    for key, value in (("desktop-startup-id", "launch-7"), ("activation-token", "token-of-launch-7")):
        assert 'string "%s"\n         variant             string "%s"' % (key, value) in text, text
    assert 'string "cwd"' in text, text
    assert len(desktop.tab_windows()) == 1


def test_without_its_module_the_program_says_what_is_missing(desktop, app_dir):
    os.unlink(app_dir / SHELL_MODULE)
    done = subprocess.run([desktop.binary], env=desktop.shell_env(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=60)
    assert done.returncode == 1
    assert done.stderr.startswith("tallowby: could not load the shell (%s): " % (app_dir / SHELL_MODULE)), done.stderr
    assert done.stdout == ""

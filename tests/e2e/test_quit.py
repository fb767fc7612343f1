"""Quitting and the application's life: the quit shortcut with and without keep-running, the
termination signals answered through the same sequence (a busy page may keep the application),
one instance that a second start only raises, new tabs from the keyboard, and the login item."""

import os
import signal
import subprocess
import time

from e2e_harness.waiting import wait_for

MARKER_TEXT = "Keep Running After Quitting Tallowby is on.\n"


def activate_action(desktop, name):
    """Runs one of the application's actions over the session bus, as a desktop's launcher would."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "app.tallowby.desktop", "--object-path",
                    "/app/tallowby/desktop", "--method", "org.gtk.Actions.Activate", name, "[]", "{}"],
                   env=desktop.session.env, check=True, stdout=subprocess.DEVNULL, timeout=30)


def wait_for_exit(desktop, timeout=30):
    process = desktop.shell.process
    wait_for(lambda: process.poll() is not None, timeout=timeout, what="the shell to exit",
             describe=desktop.describe)
    return process.returncode


def turn_keep_running_on(desktop):
    os.makedirs(desktop.home.data, mode=0o700, exist_ok=True)
    with open(os.path.join(desktop.home.data, "keep-running-after-quit"), "w", encoding="utf-8") as f:
        f.write(MARKER_TEXT)


def test_ctrl_q_closes_the_tab_saves_its_location_and_exits(desktop):
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")
    desktop.display.key(window.wid, "ctrl+q")
    assert wait_for_exit(desktop) == 0
    assert desktop.home.read_last_url() == desktop.service.url("/dashboard")
    assert desktop.tab_windows() == []


def test_with_keep_running_quit_closes_the_windows_and_a_second_start_shows_one(desktop, watcher):
    turn_keep_running_on(desktop)
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")
    desktop.display.key(window.wid, "ctrl+q")
    desktop.wait_until_gone(window)
    desktop.shell.check_running()

    desktop.launch_again()
    desktop.wait_for_tab("Dashboard")
    desktop.shell.check_running()
    assert len(desktop.tab_windows()) == 1


def test_a_second_start_raises_the_tab_and_a_hidden_one_opens_nothing(desktop):
    desktop.start_shell(args=["--hidden"])
    desktop.wait_on_the_bus()
    desktop.check_second_starts()


def test_sigterm_asks_a_busy_page_and_the_user_decides(desktop):
    window = desktop.start_on_busy_page()
    os.kill(desktop.shell.pid, signal.SIGTERM)
    dialog = desktop.wait_for_dialog(window)
    desktop.display.key(dialog.wid, "Escape")  # Stay
    desktop.wait_until_gone(dialog)
    desktop.shell.check_running()
    assert [w.title for w in desktop.tab_windows()] == ["Busy"]

    os.kill(desktop.shell.pid, signal.SIGTERM)
    dialog = desktop.wait_for_dialog(window)
    desktop.display.key(dialog.wid, "Return")  # Leave
    assert wait_for_exit(desktop) == 0


def test_sigterm_without_a_tab_ends_at_once(desktop):
    desktop.start_shell(args=["--hidden"])
    desktop.wait_on_the_bus()
    os.kill(desktop.shell.pid, signal.SIGTERM)
    assert wait_for_exit(desktop, timeout=10) == 0


def test_ctrl_t_opens_a_second_tab_window(desktop):
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")
    desktop.display.key(window.wid, "ctrl+t")
    wait_for(lambda: len(desktop.tab_windows()) == 2, what="a second tab window", describe=desktop.describe,
             check=desktop.shell.check_running)


def test_the_login_item_is_an_autostart_entry(desktop):
    entry = os.path.join(desktop.home.config, "autostart", "app.tallowby.desktop.desktop")
    desktop.start_shell(args=["--hidden"])
    desktop.wait_on_the_bus()
    assert not os.path.exists(entry)

    activate_action(desktop, "toggle-login")
    wait_for(lambda: os.path.exists(entry), what="the autostart entry", check=desktop.shell.check_running)
    with open(entry, encoding="utf-8") as f:
        text = f.read()
    exec_lines = [line for line in text.splitlines() if line.startswith("Exec=")]
    assert exec_lines == ["Exec=%s --hidden" % desktop.binary], text

    activate_action(desktop, "toggle-login")
    wait_for(lambda: not os.path.exists(entry), what="the autostart entry to go", check=desktop.shell.check_running)


def test_a_restart_closes_the_tabs_and_starts_the_same_program_again(desktop):
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")
    pid = desktop.shell.pid
    activate_action(desktop, "restart-update")
    desktop.wait_until_gone(window)
    # The program replaces itself: the same process, a new start with the same arguments, which
    # shows the saved location again.
    desktop.wait_for_tab("Dashboard")
    assert desktop.shell.pid == pid
    desktop.shell.check_running()
    assert len(desktop.tab_windows()) == 1


def test_a_restart_shows_a_window_when_one_was_shown_though_the_start_was_hidden(desktop):
    desktop.start_shell(args=["--hidden"])
    desktop.wait_on_the_bus()
    desktop.launch_again()
    window = desktop.wait_for_tab("Dashboard")
    activate_action(desktop, "restart-update")
    desktop.wait_until_gone(window)
    desktop.wait_for_tab("Dashboard")
    desktop.shell.check_running()


def test_an_abrupt_end_keeps_the_location_the_front_tab_showed(desktop):
    desktop.home.write_last_url(desktop.service.url("/moved-on"))
    desktop.start_shell()
    moved = desktop.service.url("/events/moved")
    wait_for(lambda: desktop.home.read_last_url() == moved, timeout=15,
             what="the committed location in last-url.json while the shell runs",
             describe=lambda: "saved: %r" % (desktop.home.read_last_url(),), check=desktop.shell.check_running)
    os.kill(desktop.shell.pid, signal.SIGKILL)
    wait_for_exit(desktop)
    assert desktop.home.read_last_url() == moved


def test_without_a_tray_host_closing_the_last_window_quits(desktop):
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")
    desktop.display.request_close(window.wid)
    assert wait_for_exit(desktop) == 0
    assert desktop.home.read_last_url() == desktop.service.url("/dashboard")


def test_with_a_tray_host_closing_the_last_window_keeps_the_application(desktop, watcher):
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")
    desktop.display.request_close(window.wid)
    desktop.wait_until_gone(window)
    time.sleep(2)
    desktop.shell.check_running()

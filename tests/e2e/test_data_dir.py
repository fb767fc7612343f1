"""The shell's data directory holds the web session: it is refused when another user could write
into it, and what the shell makes there is the user's alone whatever the umask."""

import os
import stat

from e2e_harness.waiting import wait_for


def refused_start(desktop, run):
    """The error dialog a failed start shows, closed by the user; the exit status after it."""
    dialog = wait_for(lambda: next((w for w in desktop.display.windows() if w.title == "Tallowby could not start"),
                                   None), what="the start failure's dialog", describe=desktop.describe)
    assert run.running(), "the shell ended before the user read why"
    desktop.display.key(dialog.wid, "Return")
    wait_for(lambda: not run.running(), what="the shell to end once the dialog is closed", describe=desktop.describe)
    return run.process.returncode


def test_a_data_directory_others_may_write_into_is_refused(desktop):
    os.makedirs(desktop.home.data)
    os.chmod(desktop.home.data, 0o777)
    run = desktop.start_shell()
    assert refused_start(desktop, run) == 1
    assert ("the data directory %s can be written by other users (mode 777)" % desktop.home.data
            in run.stderr_tail())
    assert os.listdir(desktop.home.data) == [], "the shell wrote into the refused directory"


def test_a_data_directory_below_a_regular_file_is_refused(desktop, tmp_path):
    blocker = tmp_path / "a-file"
    blocker.write_text("not a directory")
    data = blocker / "tallowby"
    run = desktop.start_shell(extra_env={"TALLOWBY_DESKTOP_USER_DATA": str(data)})
    assert refused_start(desktop, run) == 1
    assert "could not create the data directory %s" % data in run.stderr_tail()


def test_the_data_directory_and_the_cookie_store_are_private_whatever_the_umask(desktop):
    previous = os.umask(0)
    try:
        desktop.start_shell()
    finally:
        os.umask(previous)
    desktop.wait_for_tab("Dashboard")
    cookies = os.path.join(desktop.home.data, "cookies.sqlite")
    wait_for(lambda: os.path.exists(cookies), what="the cookie store")
    assert stat.S_IMODE(os.stat(desktop.home.data).st_mode) == 0o700
    assert stat.S_IMODE(os.stat(cookies).st_mode) == 0o600


def test_a_damaged_cookie_store_is_moved_aside_and_a_new_one_started(desktop):
    os.makedirs(desktop.home.data, mode=0o700)
    cookies = os.path.join(desktop.home.data, "cookies.sqlite")
    with open(cookies, "wb") as f:
        f.write(b"SQLite format 3\0" + b"\xff" * 8192)
    run = desktop.start_shell()
    desktop.wait_for_tab("Dashboard")
    moved = [name for name in os.listdir(desktop.home.data) if name.startswith("cookies.sqlite.damaged-")]
    assert len(moved) == 1, os.listdir(desktop.home.data)
    with open(os.path.join(desktop.home.data, moved[0]), "rb") as f:
        assert f.read(16) == b"SQLite format 3\0", "the damaged file is kept as it was"
    assert "shell: the cookie database %s is damaged" % cookies in run.stderr_tail()
    assert stat.S_IMODE(os.stat(cookies).st_mode) == 0o600

"""The shell's data directory holds the web session: it is refused when another user could write
into it, and what the shell makes there is the user's alone whatever the umask."""

import os
import stat

from e2e_harness.waiting import wait_for


def test_a_data_directory_others_may_write_into_is_refused(desktop):
    os.makedirs(desktop.home.data)
    os.chmod(desktop.home.data, 0o777)
    run = desktop.start_shell()
    wait_for(lambda: not run.running(), what="the shell to refuse its data directory")
    assert run.process.returncode == 1
    assert ("the data directory %s can be written by other users (mode 777)" % desktop.home.data
            in run.stderr_tail())
    assert os.listdir(desktop.home.data) == [], "the shell wrote into the refused directory"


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

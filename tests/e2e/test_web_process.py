"""When the engine's web processes die (a crash, the out-of-memory killer), a tab does not stay
blank: its page gives way to the offline page and its header loads again, so that the header's back
button returns to the page."""

import os
import signal

from e2e_harness.looks import PAGE_BACKGROUND, back_button, content_box, dominant_fraction
from e2e_harness.waiting import wait_for
from test_offline import wait_for_offline_page
from test_sandbox import web_processes  # the engine's web processes among the shell's descendants


def page_shown(desktop, window):
    shot = desktop.screenshot("dashboard")
    return back_button(shot, window) and dominant_fraction(shot, content_box(shot, window), PAGE_BACKGROUND) > 0.5


def test_a_tab_whose_web_processes_died_shows_the_offline_page_and_its_header_again(desktop):
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")
    wait_for(lambda: page_shown(desktop, window), what="the dashboard drawn below its header",
             check=desktop.shell.check_running)
    processes = wait_for(lambda: web_processes(desktop.shell.pid), what="the shell's web processes",
                         check=desktop.shell.check_running)

    for pid in processes:
        os.kill(pid, signal.SIGKILL)

    wait_for_offline_page(desktop, window)
    desktop.wait_for_tab("Tallowby")
    assert not set(processes) & set(web_processes(desktop.shell.pid))

    # The header answers again: its back button leaves the offline page for the dashboard.
    back = wait_for(lambda: back_button(desktop.screenshot("header-again"), window), what="the header's back button",
                    check=desktop.shell.check_running)
    desktop.display.click(*back)
    desktop.wait_for_tab("Dashboard")

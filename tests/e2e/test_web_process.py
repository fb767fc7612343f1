"""When the engine's web processes die (a crash, the out-of-memory killer), a tab does not stay
blank: its page gives way to the offline page and its header loads again, so that the header's back
button returns to the page."""

import os
import signal

from e2e_harness.looks import HEADER_BACKGROUND, PAGE_BACKGROUND, content_box, dominant_fraction, find_header
from e2e_harness.waiting import wait_for
from test_offline import wait_for_offline_page


def web_processes(shell_pid):
    """The engine's web processes the shell started (its children named WebKitWebProcess)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        command = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if parent == shell_pid and command.startswith("WebKitWebProc"):
            found.append(int(name))
    return found


def back_button(shot, window):
    """The centre of the header's first drawing from the left (its back arrow), or None."""
    band = find_header(shot, window)
    if band is None:
        return None
    ranges = shot.colour_ranges(HEADER_BACKGROUND, 24)
    columns = []
    for y in range(band.top, band.bottom - 1):
        mask = shot.mask(shot.row(y, band.left, band.right), ranges)
        first = mask.find(b"\x00")
        if first >= 0:
            columns.append((first, y))
    if not columns:
        return None
    left = min(x for x, _ in columns)
    rows = [y for x, y in columns if x < left + 16]
    return band.left + left + 6, (min(rows) + max(rows)) // 2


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

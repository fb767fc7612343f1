"""The first tab window: its title, its size, the dark header bar above the page and the menu bar
above the header, drawn as dark as the header; with no window focused, the menu's Close Window
acts on the front tab; the header is drawn even while a slow first page has not answered."""

import subprocess

from e2e_harness.fake import page_requests
from e2e_harness.image import Box
from e2e_harness.looks import (HEADER_HEIGHT, PAGE_BACKGROUND, back_button, describe_rows,
                               dominant_fraction, find_header, page_buttons)
from e2e_harness.waiting import wait_for


def wait_for_header_above_page(desktop, window):
    """The header band and the screenshot, once a screenshot shows the header whole with the
    service's dark page right below it (both are web views that paint a little after the title)."""
    seen = {}

    def header():
        shot = desktop.screenshot("header")
        band = find_header(shot, window)
        seen["band"], seen["below"] = band, None
        if band is None or abs(band.height - HEADER_HEIGHT) > 1:
            return None
        below = Box(window.x, band.bottom, window.x + window.width, band.bottom + 24)
        seen["below"] = dominant_fraction(shot, below, PAGE_BACKGROUND, step=1)
        return (band, shot) if seen["below"] > 0.5 else None

    def describe():
        return ("last header band seen: %s (want %d rows of #141414 ending in its #262626 edge); share of "
                "#0a0a0a in the 24 rows below it: %s\n%s" % (seen.get("band"), HEADER_HEIGHT, seen.get("below"),
                                                             describe_rows(desktop.last_shot[0], window, 80)))

    return wait_for(header, what="the dark header bar above the dashboard page", describe=describe,
                    check=desktop.shell.check_running)


def test_the_first_window_shows_the_dashboard_under_a_dark_header(desktop):
    desktop.start_shell()

    window = desktop.wait_for_tab("Dashboard")

    assert [w.title for w in desktop.tab_windows()] == ["Dashboard"]
    loads = page_requests(desktop.service.requests())
    assert [e for e in loads if e["path"] == "/dashboard"], "the dashboard was never requested: %r" % loads

    band, shot = wait_for_header_above_page(desktop, window)
    assert band.top - window.y < 120, "the header starts %d px below the window's top" % (band.top - window.y)
    assert band.width == window.width
    assert shot.mean(band) < 40, "the header band is not dark (mean %.1f)" % shot.mean(band)
    # 1440 x 900 is the header and the page; the menu bar comes on top.
    assert (window.width, window.y + window.height - band.top) == (1440, 900), \
        "tab window %s, header from y=%d" % (window, band.top)


def test_the_menu_bar_above_the_header_is_dark(desktop):
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")

    band, shot = wait_for_header_above_page(desktop, window)
    menu_bar = Box(window.x, window.y, window.x + window.width, band.top)
    assert menu_bar.height >= 16, "no menu bar above the header: the header starts at %s" % band
    mean = shot.mean(menu_bar)
    assert mean < 80, "the menu bar %s is light (mean %.1f of 255; the header below it is #141414)\n%s" % (
        menu_bar, mean, describe_rows(shot, window, band.top - window.y))


def test_close_window_with_nothing_focused_closes_the_front_tab_and_not_a_popup(desktop, watcher):
    desktop.home.write_last_url(desktop.service.url("/popup-opener"))
    desktop.start_shell()
    tab = desktop.wait_for_tab("Pop-up opener")
    buttons = wait_for(lambda: page_buttons(desktop.screenshot("popup-opener"), tab), what="the page's buttons",
                       check=desktop.shell.check_running)
    popup = desktop.click_until(min(buttons, key=lambda b: b.top).center,
                                lambda: [w for w in desktop.windows() if w.wid != tab.wid], what="the pop-up",
                                describe=desktop.describe)[0]
    # The pop-up was the last window to have the focus; now none of the application's has it.
    desktop.display.focus_nothing()

    subprocess.run(["gdbus", "call", "--session", "--dest", "app.tallowby.desktop", "--object-path",
                    "/app/tallowby/desktop", "--method", "org.gtk.Actions.Activate", "close-window", "[]", "{}"],
                   env=desktop.session.env, check=True, stdout=subprocess.DEVNULL, timeout=30)

    desktop.wait_until_gone(tab)
    assert desktop.display.is_viewable(popup.wid), "the pop-up was closed instead: %s" % desktop.describe()


def test_the_header_is_drawn_while_a_slow_first_page_has_not_answered(desktop):
    # The header waits for its page to commit, but not for a page that takes long to answer.
    desktop.home.write_last_url(desktop.service.url("/slow?seconds=25"))
    desktop.start_shell()
    window = wait_for(lambda: next(iter(desktop.tab_windows()), None), what="a tab window",
                      check=desktop.shell.check_running)

    wait_for(lambda: back_button(desktop.screenshot("header"), window), timeout=15,
             what="the header's drawing while the page has not answered", check=desktop.shell.check_running)
    titles = [w.title for w in desktop.tab_windows()]
    assert "Slow page" not in titles, "the slow page answered before the header drew: %r" % titles

"""Links to other sites and mail links on a service page go to the user's browser or mail
program; the page stays where it was."""

import time

import pytest

from e2e_harness.fake import page_requests
from e2e_harness.image import Box
from e2e_harness.looks import content_box, find_buttons, link_lines
from e2e_harness.waiting import wait_for


def dashboard_links_below_the_button(desktop, window):
    """The link-blue text lines of the dashboard that follow its one light button ("Open the chat
    pop-up"): first the link to example.org, then the mail link."""
    seen = {}

    def locate():
        shot = desktop.screenshot("dashboard")
        page = content_box(shot, window)
        buttons = find_buttons(shot, page)
        if len(buttons) != 1:
            seen["state"] = "light buttons on the page: %s" % [str(b) for b in buttons]
            return None
        below = Box(page.left, buttons[0].bottom, page.right, page.bottom)
        lines = link_lines(shot, below)
        seen["state"] = "button %s, link lines below it: %s" % (buttons[0], [str(b) for b in lines])
        return lines if len(lines) >= 2 else None

    return wait_for(locate, what="the dashboard's links below its pop-up button",
                    describe=lambda: seen.get("state", ""), check=desktop.shell.check_running)


@pytest.mark.parametrize("line, expected", [(0, "https://example.org/"), (1, "mailto:hello@example.org")],
                         ids=["link-to-another-site", "mail-link"])
def test_a_click_on_an_outside_link_opens_it_outside_and_the_page_stays(desktop, line, expected):
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")
    target = dashboard_links_below_the_button(desktop, window)[line]
    desktop.service.call("DELETE", "/__test/requests")

    desktop.display.click(*target.center)

    wait_for(lambda: expected in desktop.home.opened_urls(), what="%s to reach the URL handler" % expected,
             describe=lambda: "opened so far: %r\n%s" % (desktop.home.opened_urls(), desktop.describe()),
             check=desktop.shell.check_running)
    tabs = desktop.tab_windows()
    assert [w.title for w in tabs] == ["Dashboard"], "tab windows after the click: %s" % [str(w) for w in tabs]
    assert tabs[0].wid == window.wid
    assert page_requests(desktop.service.requests()) == [], "the tab loaded a page after the click"
    assert desktop.home.opened_urls() == [expected]


def test_a_start_page_that_sends_the_window_away_goes_to_the_browser_once_and_stops(desktop):
    away = "http://localhost:%d/" % desktop.service.port
    assert desktop.service.call("POST", "/__test/dashboard-redirect", {"location": away}).status == 200
    desktop.start_shell()
    wait_for(lambda: desktop.home.opened_urls(), what="the other site at the browser",
             check=desktop.shell.check_running)
    time.sleep(5)
    desktop.shell.check_running()
    assert desktop.home.opened_urls() == [away]
    dashboards = [r for r in desktop.service.requests("/dashboard") if r["path"] == "/dashboard"]
    assert 1 <= len(dashboards) <= 2, "the service was asked %d times" % len(dashboards)
    assert "led to a page that leaves again" in desktop.shell.stderr_tail()


def links_page_lines(desktop, window):
    """The two link lines of /links: the service's event, then the other site."""
    seen = {}

    def locate():
        shot = desktop.screenshot("links")
        lines = link_lines(shot, content_box(shot, window))
        seen["state"] = "link lines: %s" % [str(b) for b in lines]
        return lines[-2:] if len(lines) >= 2 else None

    return wait_for(locate, what="the two links of /links", describe=lambda: seen.get("state", ""),
                    check=desktop.shell.check_running)


@pytest.mark.parametrize("line", [0, 1], ids=["service-link", "other-site"])
def test_open_link_in_new_window_opens_a_tab_or_the_browser(desktop, line):
    desktop.home.write_last_url(desktop.service.url("/links"))
    desktop.start_shell()
    window = desktop.wait_for_tab("Links")
    target = links_page_lines(desktop, window)[line]
    # The link's menu: Open Link, Open Link in New Window, …
    desktop.display.click(*target.center, button=3)
    time.sleep(1)
    desktop.display.type_keys("Down", "Down", "Return")
    if line == 0:
        wait_for(lambda: len(desktop.tab_windows()) == 2, what="a second tab window",
                 describe=desktop.describe, check=desktop.shell.check_running)
        desktop.wait_for_tab("Dashboard")
        assert desktop.home.opened_urls() == []
    else:
        wait_for(lambda: desktop.home.opened_urls() == ["https://example.org/from-menu"],
                 what="the other site at the browser", describe=lambda: "opened: %r\n%s" % (
                     desktop.home.opened_urls(), desktop.describe()), check=desktop.shell.check_running)
        assert [w.title for w in desktop.tab_windows()] == ["Links"]

"""A tab whose service cannot be reached shows the built-in offline page; its Retry button loads
the page again once the service is back. A service that accepts and never answers gets the same
page after 30 s, and the page stays dark meanwhile."""

import socket

from e2e_harness.driver import closed_port
from e2e_harness.fake import FakeService, page_requests
from e2e_harness.looks import HEADER_BACKGROUND, PAGE_BACKGROUND, content_box, dominant_fraction, find_buttons
from e2e_harness.waiting import WaitTimeout, wait_for


def wait_for_offline_page(desktop, window, timeout=30):
    """The Retry button, once the page part of the window is the offline page: the dark page with
    one light button in its middle."""
    seen = {}

    def retry_button():
        shot = desktop.screenshot("offline")
        page = content_box(shot, window)
        dark = dominant_fraction(shot, page, PAGE_BACKGROUND)
        buttons = find_buttons(shot, page)
        seen["state"] = "page %.0f%% #0a0a0a, light buttons %s" % (100 * dark, [str(b) for b in buttons])
        if dark < 0.85 or len(buttons) != 1:
            return None
        (x, y), (cx, cy) = buttons[0].center, page.center
        if abs(x - cx) > 40 or abs(y - cy) > page.height // 4:
            seen["state"] += ", not in the middle of the page %s" % page
            return None
        return buttons[0]

    return wait_for(retry_button, timeout, what="the offline page", describe=lambda: seen.get("state", "") + "\n"
                    + desktop.describe(), check=desktop.shell.check_running)


def test_the_offline_page_appears_while_the_service_is_down_and_retry_recovers(desktop, tmp_path):
    port = closed_port()
    desktop.start_shell(service_url="http://127.0.0.1:%d" % port)
    window = desktop.wait_for_tab("Tallowby")

    retry = wait_for_offline_page(desktop, window)
    assert [w.title for w in desktop.tab_windows()] == ["Tallowby"]

    with FakeService(state_dir=tmp_path / "service-back", extra_args=["--port", str(port)]) as service:
        assert service.port == port
        # The page can be painted a moment before its script has attached the button's handler, so
        # a click that reached no handler is repeated while nothing at all reached the service.
        for attempt in range(3):
            desktop.display.click(*retry.center)
            try:
                wait_for(lambda: page_requests(service.requests()), timeout=10,
                         what="a page request after the click on Retry", check=desktop.shell.check_running)
                break
            except WaitTimeout:
                if attempt == 2:
                    raise
        desktop.wait_for_tab("Dashboard")
        assert [e["path"] for e in page_requests(service.requests())][:1] == ["/dashboard"]


def test_a_service_that_never_answers_gives_way_to_the_offline_page(desktop):
    # Connections complete in the kernel's backlog and nothing ever reads them.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    try:
        desktop.start_shell(service_url="http://127.0.0.1:%d" % silent.getsockname()[1])
        # Titled by the address it waits for.
        window = desktop.wait_for_tab("/dashboard")
        seen = {}

        def dark_page():
            shot = desktop.screenshot("waiting")
            seen["dark"] = dominant_fraction(shot, content_box(shot, window), HEADER_BACKGROUND)
            return seen["dark"] > 0.9
        # Not white while it waits (the window's own colour shows until the views first paint).
        wait_for(dark_page, 20, what="the empty page to be dark",
                 describe=lambda: "%.0f%% of the page #141414" % (100 * seen.get("dark", 0)))
        wait_for_offline_page(desktop, window, timeout=60)
        assert "did not load within 30 seconds" in desktop.shell.stderr_tail()
    finally:
        silent.close()

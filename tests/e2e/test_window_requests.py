"""A page, or another site's frame inside it, cannot open windows or hand links to the browser or
the mail program on its own; a click of the user can."""

from e2e_harness.looks import page_buttons
from e2e_harness.waiting import wait_for

ON_CLICK = "https://example.org/opened-on-click"


def one_button(desktop, window):
    """The page's light buttons once there is just one: a frame is white until it first paints."""
    buttons = page_buttons(desktop.screenshot("window-requests"), window)
    return buttons if len(buttons) == 1 else None


def test_only_a_click_opens_another_site_in_the_browser(desktop):
    desktop.home.write_last_url(desktop.service.url("/window-requests"))
    desktop.start_shell()
    # The title changes once the page and its frame have made every request they make on load.
    window = desktop.wait_for_tab("Window requests tried")
    [button] = wait_for(lambda: one_button(desktop, window), what="the page's one button",
                        check=desktop.shell.check_running)

    # The page's button opens its site once, whatever number of clicks reach it.
    desktop.click_until(button.center, lambda: ON_CLICK in desktop.home.opened_urls(),
                        what="%s to reach the URL handler" % ON_CLICK,
                        describe=lambda: "opened so far: %r" % (desktop.home.opened_urls(),))
    assert desktop.home.opened_urls() == [ON_CLICK]
    assert [w.title for w in desktop.tab_windows()] == ["Window requests tried"]

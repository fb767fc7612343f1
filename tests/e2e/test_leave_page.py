"""Closing a tab window asks a busy page first, and the user decides between staying and leaving;
a page that is not busy closes at once. The question holds up only its own window. Closing the last
tab does not end the application."""

from e2e_harness.waiting import wait_for


def wait_for_saved_location(desktop, url):
    wait_for(lambda: desktop.home.read_last_url() == url, what="the closed tab's location %s to be saved" % url,
             describe=lambda: "last-url.json holds %r" % (desktop.home.read_last_url(),))


def test_a_busy_page_asks_before_its_window_closes(desktop):
    busy = desktop.service.url("/busy")
    window = desktop.start_on_busy_page()
    assert desktop.dialogs() == []

    desktop.display.request_close(window.wid)
    dialog = desktop.wait_for_dialog(window)
    assert desktop.display.is_viewable(window.wid), "the window closed although the page wanted to stay"

    desktop.display.key(dialog.wid, "Escape")  # dismissing the leave dialog means Stay
    desktop.wait_until_gone(dialog)
    assert [w.title for w in desktop.tab_windows()] == ["Busy"]
    desktop.shell.check_running()

    desktop.display.request_close(window.wid)
    dialog = desktop.wait_for_dialog(window)
    desktop.display.key(dialog.wid, "Return")  # Leave is the default button
    desktop.wait_until_gone(window)
    assert desktop.tab_windows() == []
    wait_for_saved_location(desktop, busy)


def test_a_leave_dialog_holds_up_only_its_own_window(desktop):
    first = desktop.start_on_busy_page()
    desktop.display.key(first.wid, "ctrl+t")
    second = wait_for(lambda: next((w for w in desktop.tab_windows() if w.wid != first.wid), None),
                      what="a second tab window", describe=desktop.describe, check=desktop.shell.check_running)

    desktop.display.request_close(first.wid)
    dialog = desktop.wait_for_dialog(first)

    desktop.display.key(second.wid, "ctrl+t")
    wait_for(lambda: len(desktop.tab_windows()) == 3, what="a third tab window, opened from the second one "
             "while the first one asks", describe=desktop.describe, check=desktop.shell.check_running)
    assert desktop.display.is_viewable(dialog.wid), "the leave dialog went away"
    assert desktop.display.is_viewable(first.wid), "the busy page's window closed without an answer"


def test_a_page_that_is_not_busy_closes_without_asking(desktop):
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")

    desktop.display.request_close(window.wid)

    def closed():
        dialogs = desktop.dialogs()
        assert not dialogs, "a dialog was shown for a page that is not busy: %s" % [str(d) for d in dialogs]
        return not desktop.display.is_viewable(window.wid)

    wait_for(closed, what="the dashboard window to close", describe=desktop.describe)
    wait_for_saved_location(desktop, desktop.service.url("/dashboard"))


def test_closing_the_last_tab_keeps_the_application_running(desktop, watcher):
    # The menu-bar item is shown (a tray host runs): the application lives on behind it.
    desktop.start_shell()
    window = desktop.wait_for_tab("Dashboard")
    assert desktop.application_answers(), "the application does not answer on the session bus"

    desktop.display.request_close(window.wid)
    desktop.wait_until_gone(window)

    assert desktop.application_answers(), "the application stopped answering when its last tab closed\n" + \
        desktop.describe()
    desktop.shell.check_running()

"""The menu-bar item: it is announced to the panel's watcher, carries its icon and tooltip, shows the
agenda of the signed-in user in its menu, sends reminders shortly before an event, and keeps the
shell going when no panel is there to show it."""

import datetime as dt
import json
import os
import time
import urllib.parse

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from e2e_harness.app_menu import menu_bar
from e2e_harness.fake import page_requests
from e2e_harness.tray import NotificationDaemon, TrayItem, Watcher, find_item
from e2e_harness.waiting import wait_for

ICON_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "desktop", "assets",
                         "tray-icon.png")
ITEM_ID = "tallowby-agenda"
ICON_SIZE = 44
AGENDA_CALL = "/trpc/user.desktopAgenda.get"
NO_HOST_LINE = "tray: no StatusNotifierItem host is running; "
REMINDER_LEAD = dt.timedelta(minutes=5)
EMAIL = "fan@example.org"


def icon_argb():
    """The shell's icon file as IconPixmap carries it: A, R, G, B bytes per pixel, row by row."""
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(ICON_FILE)
    assert pixbuf.get_has_alpha() and pixbuf.get_n_channels() == 4
    pixels, stride = pixbuf.get_pixels(), pixbuf.get_rowstride()
    out = bytearray()
    for y in range(pixbuf.get_height()):
        row = pixels[y * stride:y * stride + pixbuf.get_width() * 4]
        for x in range(0, len(row), 4):
            out += bytes((row[x + 3], row[x], row[x + 1], row[x + 2]))
    return bytes(out)


def contrasting_pixels(argb, background):
    """Pixels of the icon, laid over a panel of grey `background`, whose luminance differs from the
    panel's by more than 100 of 255."""
    count = 0
    for i in range(0, len(argb), 4):
        a, r, g, b = argb[i:i + 4]
        luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b
        if abs((luminance * a + background * (255 - a)) / 255 - background) > 100:
            count += 1
    return count


def registered_item(desktop, bus, watcher):
    """The item the running shell registered with the watcher."""
    def registered():
        calls = watcher.registrations()
        return calls[0] if calls else None

    sender, argument = wait_for(registered, what="the shell to register its item with the watcher",
                                check=desktop.shell.check_running)
    return TrayItem(bus, sender), argument


def service_agenda(service, session, day_start, day_end):
    """The agenda the service answers for the day with this session, as the shell asks for it."""
    query = urllib.parse.urlencode({"input": json.dumps(
        {"json": {"dayEnd": day_end, "dayStart": day_start, "horizonDays": 7}})})
    answer = service.call("GET", AGENDA_CALL + "?" + query, headers={"Authorization": "Bearer " + session})
    assert answer.status == 200, answer.text
    return answer.json()["result"]["data"]["json"]


def todays_agenda(service, session):
    now = dt.datetime.now().astimezone()
    start = now.replace(hour=0, minute=0, second=0, microsecond=0)
    return service_agenda(service, session, start.isoformat(), (start + dt.timedelta(days=1)).isoformat())


def agenda_titles(agenda):
    return ([e["title"] for e in agenda["upcoming"]] + [s["eventName"] for s in agenda["liveNow"]]
            + [r["title"] for r in agenda["todaysReplays"]])


def menu_state(item):
    return "menu rows: %r" % (item.rows(),)


def wait_for_rows(desktop, item, predicate, what):
    return wait_for(lambda: predicate(item.labels()), what=what, describe=lambda: menu_state(item),
                    check=desktop.shell.check_running)


def test_the_item_registers_with_the_watcher_with_its_icon_and_tooltip(desktop, bus, watcher):
    desktop.start_shell()
    item, argument = registered_item(desktop, bus, watcher)

    # Registered under the unique name of the shell's own connection, where the item lives.
    assert argument == item.name and item.name.startswith(":"), watcher.registrations()
    assert bus.pid_of(item.name) == desktop.shell.pid
    assert {sender for sender, _ in watcher.registrations()} == {item.name}

    props = item.properties()
    assert props["Id"] == ITEM_ID
    assert props["ItemIsMenu"] is True
    assert props["Menu"] == "/MenuBar"
    assert len(props["IconPixmap"]) == 1, [(w, h) for w, h, _ in props["IconPixmap"]]
    width, height, argb = props["IconPixmap"][0]
    argb = bytes(argb)
    assert (width, height) == (ICON_SIZE, ICON_SIZE)
    assert len(argb) == ICON_SIZE * ICON_SIZE * 4
    assert any(argb[0::4]), "the icon is fully transparent"
    assert argb == icon_argb(), "the exported pixels are not the icon's, as A, R, G, B bytes"
    for background in (0, 255):
        assert contrasting_pixels(argb, background) >= 100, \
            "the icon cannot be told from a panel of %d, %d, %d" % ((background,) * 3)
    # By name, from a theme of its own, for hosts that recolour symbolic icons.
    assert props["IconName"] == "tallowby-tray-symbolic"
    named = os.path.join(props["IconThemePath"], "hicolor", "scalable", "status", "tallowby-tray-symbolic.svg")
    assert os.path.isfile(named), "no icon %s in the item's theme path" % named
    tooltip = props["ToolTip"]
    assert isinstance(tooltip[2], str) and tooltip[2].strip(), tooltip

    desktop.wait_for_tab("Dashboard")
    assert NO_HOST_LINE not in desktop.shell.stderr_tail(), "the shell missed the watcher"


def test_signed_out_the_menu_offers_the_sign_in_page(desktop, bus, watcher):
    desktop.start_shell()
    item, _ = registered_item(desktop, bus, watcher)
    desktop.wait_for_tab("Dashboard")

    wait_for_rows(desktop, item, lambda labels: "Signed out of Tallowby" in labels, "the signed-out rows")
    signed_out = item.row(lambda label: label == "Signed out of Tallowby")
    sign_in = item.row(lambda label: label == "Sign in\u2026")
    assert not signed_out.enabled and sign_in is not None and sign_in.enabled, menu_state(item)
    props = item.properties()
    assert props["XAyatanaLabel"] == "" and props["ToolTip"][2] == "Tallowby", props
    # Signed out, the shell has no session to send, so it does not ask for the agenda at all.
    assert desktop.service.requests(AGENDA_CALL) == []

    item.click(sign_in)
    desktop.wait_for_tab("Sign in")
    assert [e["status"] for e in page_requests(desktop.service.requests()) if e["path"] == "/login"] == [200]
    assert desktop.home.opened_urls() == []


def test_after_a_sign_in_a_refresh_shows_the_agenda(desktop, bus, watcher):
    service = desktop.service
    answer = service.call("POST", "/login/email", body=("email=" + EMAIL.replace("@", "%40")).encode(),
                          headers={"Content-Type": "application/x-www-form-urlencoded"})
    assert answer.status == 200, answer.text
    link = [entry["url"] for entry in service.mailbox() if entry["email"] == EMAIL][-1]
    desktop.home.write_last_url(link)

    desktop.start_shell()
    item, _ = registered_item(desktop, bus, watcher)
    desktop.wait_for_tab("Dashboard")
    with open(service.state_dir + "/sessions.json", encoding="utf-8") as f:
        sessions = [v for v, record in json.load(f)["sessions"].items() if record.get("email") == EMAIL]
    assert len(sessions) == 1
    agenda = todays_agenda(service, sessions[0])
    titles = agenda_titles(agenda)
    assert titles

    # A refresh already under way is not restarted: click again until the agenda is read.
    clicked = [0.0]

    def agenda_shown():
        labels = item.labels()
        if all(any(title in label for label in labels) for title in titles):
            return labels
        if time.monotonic() - clicked[0] > 5:
            refresh = item.row(lambda label: label.startswith("Refresh"))
            if refresh is not None:
                item.click(refresh)
                clicked[0] = time.monotonic()
        return None

    labels = wait_for(agenda_shown, what="the agenda's titles %r in the menu" % titles,
                      describe=lambda: menu_state(item), check=desktop.shell.check_running)
    assert "Signed out of Tallowby" not in labels
    assert any(label.startswith("Refresh (updated ") for label in labels), labels

    calls = service.requests(AGENDA_CALL)
    assert calls and calls[-1]["status"] == 200 and calls[-1]["bearerValid"], calls
    live = agenda["liveNow"][0]["eventName"]
    props = item.properties()
    assert props["XAyatanaLabel"] == "LIVE", props["XAyatanaLabel"]
    assert props["ToolTip"][2] == "LIVE \u00b7 " + live, props["ToolTip"]


def test_a_reminder_goes_out_shortly_before_an_event(desktop, bus, notification_daemon):
    service = desktop.service
    service.reset_agenda()  # the first event now starts a few minutes from here
    session = service.new_session()
    desktop.start_shell(extra_env={"TALLOWBY_DESKTOP_SESSION": session})

    now = dt.datetime.now(dt.timezone.utc)
    agenda = todays_agenda(service, session)
    due = [e for e in agenda["upcoming"]
           if dt.timedelta(0) < dt.datetime.fromisoformat(e["startsAt"].replace("Z", "+00:00")) - now <= REMINDER_LEAD]
    assert due, "the service's agenda has no event within five minutes: %r" % agenda["upcoming"]
    expected = [("Starting in 5 minutes: " + e["title"], e["artistName"]) for e in due]

    def all_posted():
        posted = notification_daemon.notifications()
        return posted if len(posted) >= len(expected) else None

    posted = wait_for(all_posted, what="the reminders %r" % expected, describe=lambda: "posted: %r" % (
        notification_daemon.notifications(),), check=desktop.shell.check_running)
    assert sorted(posted) == sorted(expected)


@pytest.mark.parametrize("capabilities, body", [("body body-markup", "Tom &amp; Jerry"), ("body", "Tom & Jerry")])
def test_a_reminders_body_is_escaped_only_for_a_server_that_reads_markup(desktop, bus, capabilities, body):
    daemon = NotificationDaemon(bus, desktop.session.env, capabilities)
    try:
        service = desktop.service
        service.reset_agenda()
        session = service.new_session()
        agenda = todays_agenda(service, session)
        soon = [e for e in agenda["upcoming"] if e["eventId"] == "evt-soon"]
        assert soon, agenda["upcoming"]
        soon[0]["artistName"] = "Tom & Jerry"
        service.set_agenda(agenda)
        desktop.start_shell(extra_env={"TALLOWBY_DESKTOP_SESSION": session})
        posted = wait_for(lambda: daemon.notifications(), what="the reminder",
                          check=desktop.shell.check_running)
        assert posted == [("Starting in 5 minutes: " + soon[0]["title"], body)]
    finally:
        daemon.stop()


def test_without_a_watcher_the_agenda_is_in_the_application_menu(desktop, bus):
    service = desktop.service
    service.reset_agenda()
    session = service.new_session()
    titles = agenda_titles(todays_agenda(service, session))
    desktop.start_shell(extra_env={"TALLOWBY_DESKTOP_SESSION": session})
    desktop.wait_for_tab("Dashboard")

    def agenda_rows():
        rows = menu_bar(bus).get("Agenda", [])
        return rows if all(any(title in row for row in rows) for title in titles) else None
    wait_for(agenda_rows, what="the agenda's events in the application menu's Agenda submenu",
             describe=lambda: "menu bar: %r" % (menu_bar(bus),), check=desktop.shell.check_running)


def test_without_a_watcher_the_shell_says_so_once_and_goes_on(desktop, bus):
    desktop.start_shell()
    desktop.wait_for_tab("Dashboard")
    wait_for(lambda: NO_HOST_LINE in desktop.shell.stderr_tail(), what="the missing-host line on stderr",
             check=desktop.shell.check_running)

    # The item is still exported, and a watcher that starts later is told about it.
    item = wait_for(lambda: find_item(bus, desktop.shell.pid), what="the shell's item on the bus",
                    check=desktop.shell.check_running)
    assert item.properties()["Id"] == ITEM_ID
    late = Watcher(bus, desktop.session.env)
    try:
        registered = wait_for(lambda: late.registrations(), what="a registration with the late watcher",
                              check=desktop.shell.check_running)
        assert registered[0] == (item.name, item.name)
    finally:
        late.stop()

    desktop.shell.check_running()
    lines = [line for line in desktop.shell.stderr_tail(400).splitlines() if line.startswith("tray: ")]
    assert len(lines) == 1 and lines[0].startswith(NO_HOST_LINE), lines


def test_a_slow_service_leaves_the_window_and_the_item_responsive(desktop, bus, watcher):
    service = desktop.service
    service.set_agenda({"delay": 90})  # longer than the shell's 20 s limit
    desktop.start_shell(extra_env={"TALLOWBY_DESKTOP_SESSION": service.new_session()})
    window = desktop.wait_for_tab("Dashboard")
    item, _ = registered_item(desktop, bus, watcher)

    desktop.display.key(window.wid, "ctrl+t")
    wait_for(lambda: len(desktop.tab_windows()) == 2, what="a second tab while the agenda request hangs",
             describe=desktop.describe, check=desktop.shell.check_running)
    labels = item.labels()
    # Both answers came while the first request was still waiting for the service: it ends only
    # with its time-out, which it reports.
    assert "agenda: refresh failed" not in desktop.shell.stderr_tail(), "the request was over already"
    assert "Loading your agenda\u2026" in labels, labels
    wait_for(lambda: "agenda: refresh failed: Timeout was reached" in desktop.shell.stderr_tail(), timeout=60,
             what="the hanging request to time out", check=desktop.shell.check_running)

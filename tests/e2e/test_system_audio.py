"""Service pages in tabs and pop-ups find window.tallowbyDesktop.systemAudio in their main frame,
and the shell answers each page, a pop-up beside its opener too; frames inside a page do not get
it."""

import json
import urllib.parse

from e2e_harness.looks import page_buttons
from e2e_harness.waiting import wait_for

REPORT = "/system-audio/report"


def reports(service):
    """The probe's reports so far, in order, as (where, event, detail)."""
    found = []
    for entry in service.requests(REPORT):
        query = urllib.parse.parse_qs(entry["query"], keep_blank_values=True)
        found.append((query.get("where", [""])[-1], query.get("event", [""])[-1], query.get("detail", [""])[-1]))
    return found


def report_of(desktop, where, event):
    """The detail of the first report of `event` from `where`, once it has come."""
    def find():
        for w, e, detail in reports(desktop.service):
            if (w, e) == (where, event):
                return [detail]
        return None

    return wait_for(find, what="the %s's %s report" % (where, event),
                    describe=lambda: "reports so far: %r" % (reports(desktop.service),),
                    check=desktop.shell.check_running)[0]


def check_object(detail):
    assert json.loads(detail) == {"version": 1, "sampleRate": 48000, "channels": 2, "frozen": True,
                                  "writable": False, "enumerable": False, "configurable": False}


def test_tabs_and_popups_get_the_audio_object_and_their_frames_do_not(desktop):
    desktop.home.write_last_url(desktop.service.url("/system-audio/probe"))
    desktop.start_shell()
    tab = desktop.wait_for_tab("Computer audio probe")

    check_object(report_of(desktop, "tab", "object"))
    # The shell answered the page: the list is whatever the sound server offers, none without one.
    assert isinstance(json.loads(report_of(desktop, "tab", "sources")), list)
    assert report_of(desktop, "frame", "object") == "none"

    buttons = wait_for(lambda: page_buttons(desktop.screenshot("system-audio-probe"), tab),
                       what="the probe's button", check=desktop.shell.check_running)
    desktop.click_until(min(buttons, key=lambda b: b.top).center,
                        lambda: [w for w in desktop.windows() if w.wid != tab.wid], what="the pop-up",
                        describe=desktop.describe)
    check_object(report_of(desktop, "popup", "object"))

    # The pop-up's page runs with its opener's scripts, yet the shell tells the two apart: the
    # pop-up is answered while its opener is open.
    assert isinstance(json.loads(report_of(desktop, "popup", "sources")), list)
    assert desktop.display.is_viewable(tab.wid)


def test_a_start_without_a_sound_server_fails_with_its_reason(desktop):
    # Each test has a runtime directory of its own, where no PipeWire daemon listens.
    desktop.home.write_last_url(desktop.service.url("/system-audio/probe?start=all"))
    desktop.home.allow_computer_audio(desktop.service.base_url)
    desktop.start_shell()
    desktop.wait_for_tab("Computer audio probe")
    assert report_of(desktop, "tab", "failed") == "PipeWire is not running"
    assert json.loads(report_of(desktop, "tab", "sources")) == []

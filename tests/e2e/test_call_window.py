"""Calls where the shell's web engine has no WebRTC: a call page in a tab brings the offer of a call
window, and "Open Call Window" opens the call in Debian's chromium, signed in, where it connects
and shares computer audio through the same page object; frames cannot reach that channel, and
quitting the shell ends the browser. Without a Chromium-family browser the call goes to the
default browser."""

import base64
import os

import pytest

from e2e_harness.waiting import wait_for
from test_computer_audio import amplitude, players  # noqa: F401  (the players fixture)

CHROMIUM = "/usr/bin/chromium"
CALL_BROWSERS = ("chromium", "google-chrome", "google-chrome-stable", "brave-browser", "microsoft-edge", "vivaldi")


@pytest.fixture
def browser_path(tmp_path, desktop):
    """PATH with a `chromium` first that is Debian's with fake camera and microphone and without
    its calls to Google's services (the machine has no network)."""
    if not os.access(CHROMIUM, os.X_OK):
        pytest.skip("chromium is not installed (scripts/install-deps installs it)")
    directory = tmp_path / "browser-bin"
    directory.mkdir()
    wrapper = directory / "chromium"
    wrapper.write_text("#!/bin/sh\nexec %s --use-fake-device-for-media-stream --disable-background-networking "
                       "--disable-component-update --disable-sync --password-store=basic \"$@\"\n" % CHROMIUM)
    wrapper.chmod(0o755)
    return "%s:%s" % (directory, desktop.session.env.get("PATH", "/usr/bin:/bin"))


def reports_of(desktop, kind, **match):
    return [r for r in desktop.service.audio_reports()
            if r.get("kind") == kind and all(r.get(k) == v for k, v in match.items())]


def wait_for_report(desktop, kind, timeout=45, **match):
    return wait_for(lambda: reports_of(desktop, kind, **match), timeout, what="the call page's %r report" % kind,
                    describe=lambda: "the pages reported %r" % ([r.get("kind") for r in desktop.service.audio_reports()],),
                    check=desktop.shell.check_running)[-1]


def call_browser_processes(desktop):
    """Process ids whose command line names the call window's profile."""
    profile = os.path.join(desktop.home.data, "call-window")
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if profile.encode() in f.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


def open_call(desktop, path, path_variable):
    """The shell started signed in on the call page `path`; the offer's default button pressed."""
    token = desktop.service.new_session()
    desktop.home.write_last_url(desktop.service.url(path))
    desktop.home.allow_computer_audio(desktop.service.base_url)
    desktop.start_shell(extra_env={"TALLOWBY_DESKTOP_SESSION": token, "PATH": path_variable})
    tab = desktop.wait_for_tab("Call room")
    unsupported = wait_for_report(desktop, "unsupported", engine="webkit")
    assert unsupported["name"] == "NotSupportedError"
    assert unsupported["message"] == "WebRTC is not available in this web engine"
    dialog = desktop.wait_for_dialog(tab)
    desktop.display.key(dialog.wid, "Return")
    desktop.wait_until_gone(dialog)
    return tab


def call_window(desktop):
    return wait_for(lambda: next((w for w in desktop.display.windows()
                                  if w.title == "Call room" and w.pid not in (0, desktop.shell.pid)), None),
                    what="the call window", describe=desktop.describe, check=desktop.shell.check_running)


def test_the_call_opens_signed_in_in_the_call_window_connects_and_ends_with_the_shell(desktop, browser_path):
    tab = open_call(desktop, "/call/room", browser_path)
    call_window(desktop)
    connected = wait_for_report(desktop, "call-connected")
    assert connected["bytes"] > 0, "the loopback call received nothing"
    room = wait_for_report(desktop, "room", engine="chromium")
    assert room["bridge"] and room["version"] == 1 and room["frozen"]
    assert room["channel"] == "undefined", "the page sees the shell's channel under the object"
    rooms = [r for r in desktop.service.requests("/call/room") if r["path"] == "/call/room"]
    assert [r["sessionCookieValid"] for r in rooms] == [False, True], rooms
    assert "Chrome/" in rooms[-1]["userAgent"]
    assert call_browser_processes(desktop), "no browser runs with the call window's profile"
    assert desktop.home.opened_urls() == []
    # The browser gets none of the shell's secrets and keeps its own files in its profile.
    with open("/proc/%d/environ" % browser_main_process(desktop), "rb") as f:
        environment = f.read().split(b"\0")
    assert not [v for v in environment if v.startswith(b"TALLOWBY_DESKTOP_SESSION=")]
    assert not os.path.exists(os.path.join(desktop.home.home, ".config", "chromium")), \
        "the call window wrote into the user's own browser directory"

    desktop.display.key(tab.wid, "ctrl+q")
    wait_for(lambda: not desktop.shell.running(), what="the shell to quit", describe=desktop.describe)
    assert desktop.shell.process.returncode == 0
    wait_for(lambda: not call_browser_processes(desktop), timeout=10,
             what="every process of the call window's browser to end",
             describe=lambda: "still running: %r" % (call_browser_processes(desktop),))


def test_everything_the_computer_plays_reaches_the_call_page(desktop, browser_path, players):  # noqa: F811
    players.start(players.commands["a"])
    players.start(players.commands["b"])
    open_call(desktop, "/call/room?action=start", browser_path)
    wait_for_report(desktop, "started")

    def fresh():
        reports = reports_of(desktop, "samples")
        return reports[-1] if reports and reports[-1]["frames"] >= 72000 else None
    report = wait_for(fresh, 45, what="a second and a half of samples in the call page",
                      check=desktop.shell.check_running)
    left, right = base64.b64decode(report["left"]), base64.b64decode(report["right"])
    assert amplitude(left, 440) > 0.2 and amplitude(right, 440) > 0.2
    assert amplitude(left, 660) > 0.2 and amplitude(right, 660) > 0.2


def test_frames_in_the_call_window_cannot_start_a_capture(desktop, browser_path, pipewire):
    open_call(desktop, "/call/room?frames=1", browser_path)
    quiet = wait_for_report(desktop, "frames-quiet")
    assert sorted(quiet["frames"]) == ["tried:other:false", "tried:own:true"], quiet
    assert quiet["samples"] == 0, "a frame's start reached the page's listeners"
    # The main frame's own start does work: the frames were refused, not the channel.
    wait_for_report(desktop, "own-samples")
    # The page's camera and microphone are its own: another site's frame it delegates them to is
    # refused.
    assert wait_for_report(desktop, "frame-media")["result"] == "NotAllowedError"


def test_without_a_chromium_family_browser_the_call_goes_to_the_default_browser(desktop, tmp_path):
    directory = tmp_path / "no-browser-bin"
    directory.mkdir()
    for name in os.listdir("/usr/bin"):
        if name not in CALL_BROWSERS:
            os.symlink(os.path.join("/usr/bin", name), directory / name)
    open_call(desktop, "/call/room", str(directory))
    room = desktop.service.url("/call/room")
    wait_for(lambda: desktop.home.opened_urls() == [room], what="the call's address at the default browser",
             describe=lambda: "handed over: %r" % (desktop.home.opened_urls(),))
    assert [w.title for w in desktop.tab_windows()] == ["Call room"]
    assert not call_browser_processes(desktop)


def test_a_browser_that_ends_at_once_hands_the_call_to_the_default_browser_and_says_so(desktop, tmp_path):
    directory = tmp_path / "failing-bin"
    directory.mkdir()
    browser = directory / "chromium"
    browser.write_text("#!/bin/sh\necho 'Failed to create a ProcessSingleton for your profile directory.' >&2\n"
                       "exit 21\n")
    browser.chmod(0o755)
    tab = open_call(desktop, "/call/room", "%s:%s" % (directory, desktop.session.env.get("PATH", "/usr/bin:/bin")))
    room = desktop.service.url("/call/room")
    wait_for(lambda: desktop.home.opened_urls() == [room], what="the call's address at the default browser",
             describe=lambda: "handed over: %r" % (desktop.home.opened_urls(),), check=desktop.shell.check_running)
    told = desktop.wait_for_dialog(tab)
    desktop.display.key(told.wid, "Return")
    desktop.wait_until_gone(told)
    assert [w.title for w in desktop.tab_windows()] == ["Call room"]


def browser_main_process(desktop):
    """The call window's browser itself (its helpers carry a --type= argument)."""
    for pid in call_browser_processes(desktop):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"--type=" not in f.read():
                    return pid
        except OSError:
            pass
    return None


def test_a_call_window_closed_by_the_user_or_crashed_leaves_nothing_running(desktop, browser_path):
    tab = open_call(desktop, "/call/room", browser_path)
    window = call_window(desktop)
    wait_for_report(desktop, "call-connected")

    desktop.display.request_close(window.wid)
    wait_for(lambda: not call_browser_processes(desktop), what="the closed call window's browser to end",
             describe=lambda: "still running: %r" % (call_browser_processes(desktop),), check=desktop.shell.check_running)

    # The page loaded again offers the call again, in a new window; its browser killed, nothing of
    # it stays, and the shell goes on.
    desktop.service.call("DELETE", "/__test/audio-reports")
    desktop.display.key(tab.wid, "ctrl+r")
    desktop.display.key(desktop.wait_for_dialog(tab).wid, "Return")
    call_window(desktop)
    wait_for_report(desktop, "call-connected")
    os.kill(browser_main_process(desktop), 9)
    wait_for(lambda: not call_browser_processes(desktop), what="every process of the killed browser to end",
             describe=lambda: "still running: %r" % (call_browser_processes(desktop),), check=desktop.shell.check_running)
    assert [w.title for w in desktop.tab_windows()] == ["Call room"]

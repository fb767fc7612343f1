"""A first-party call page shares computer audio through the shell on a headless PipeWire: two
tone players (440 Hz and 660 Hz) play, and the page, which plays an 880 Hz tone of its own, lists
the sources, captures everything but the shell, or one player alone. Tones are told apart by
frequency in what the page received."""

import base64
import math
import os
import signal
import struct
import time

import pytest

from e2e_harness import pipewire as headless
from e2e_harness.looks import page_buttons
from e2e_harness.waiting import WaitTimeout, wait_for


def amplitude(pcm, frequency, rate=48000):
    """The amplitude of a sine at `frequency` in 16-bit samples (Goertzel), full scale 1.0."""
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
    w = 2 * math.pi * frequency / rate
    coefficient = 2 * math.cos(w)
    s1 = s2 = 0.0
    for sample in samples:
        s1, s2 = sample / 32767.0 + coefficient * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / len(samples)


@pytest.fixture
def players(pipewire, tmp_path):
    directory = tmp_path / "players"
    directory.mkdir()
    a, b = headless.player_programs(directory)
    headless.make_tone(directory / "440.wav", 440)
    headless.make_tone(directory / "660.wav", 660)
    started = headless.Players(pipewire.env)
    started.commands = {
        "a": headless.player_a_command(a, directory / "440.wav"),
        "b": headless.player_b_command(b, directory / "660.wav"),
    }
    yield started
    started.stop()


def open_call_page(desktop, query, extra_env=None):
    """The call page in the shell's first tab; with a tone, its button is clicked so that the page
    makes sound of its own (the engine allows sound only after a click), and the page starts its
    capture once the tone plays. The engine sometimes never starts a page's sound (no output
    stream appears and AudioContext.resume() never settles, with or without a capture, and the
    click's report may then never leave the page), so a shell whose page made no sound is started
    again."""
    desktop.home.write_last_url(desktop.service.url("/call/audio?" + query))
    desktop.home.allow_computer_audio(desktop.service.base_url)
    for run in (1, 2, 3):
        desktop.service.call("DELETE", "/__test/audio-reports")
        desktop.start_shell(extra_env=extra_env)
        window = desktop.wait_for_tab("Call audio")
        if "tone=" not in query:
            return
        [button] = wait_for(lambda: page_buttons(desktop.screenshot("call-audio"), window),
                            what="the page's Play the tone button", check=desktop.shell.check_running)
        try:
            desktop.click_until(button.center, lambda: reports_of(desktop, "click"), what="the click in the page",
                                timeout=5)
            wait_for_report(desktop, "tone", timeout=15)
            return
        except WaitTimeout:
            if run == 3:
                raise
            desktop.shell.stop()


def reports_of(desktop, kind):
    return [r for r in desktop.service.audio_reports() if r.get("kind") == kind]


def wait_for_report(desktop, kind, timeout=30):
    return wait_for(lambda: reports_of(desktop, kind), what="the page's %r report" % kind, timeout=timeout,
                    describe=lambda: "the page reported %r" % ([r.get("kind") for r in desktop.service.audio_reports()],),
                    check=desktop.shell.check_running)[-1]


def fresh_samples(desktop, after_frames):
    """The page's last half second of samples, once it has received `after_frames` more frames."""
    def newest():
        reports = reports_of(desktop, "samples")
        return reports[-1] if reports and reports[-1]["frames"] >= after_frames else None
    report = wait_for(newest, what="samples in the page", check=desktop.shell.check_running,
                      describe=lambda: "the page reported %r" % ([r.get("kind") for r in desktop.service.audio_reports()],))
    return report, base64.b64decode(report["left"]), base64.b64decode(report["right"])


def test_the_page_lists_both_players_and_not_the_shell(desktop, players):
    a = players.start(players.commands["a"])
    b = players.start(players.commands["b"])
    open_call_page(desktop, "action=sources&tone=880")
    loaded = wait_for_report(desktop, "loaded")
    assert loaded["bridge"] and loaded["version"] == 1
    # One source per running program: its program's name and its process id.
    expected = [{"id": "player-a:%d" % a, "name": "Player A", "playing": True},
                {"id": "player-b:%d" % b, "name": "Player B", "playing": True}]
    # The page asks twice a second; the players are listed once they play.
    wait_for(lambda: any(r["list"] == expected for r in reports_of(desktop, "sources")),
             what="both players in the page's source list",
             describe=lambda: "the page listed %r" % ([r["list"] for r in reports_of(desktop, "sources")][-3:],),
             check=desktop.shell.check_running)


# With the engine's sandbox (the default) the web processes report process ids of their own
# namespace; without it, the shell's. Either way the page's own sound is the shell's.
@pytest.mark.parametrize("sandbox", ["on", "off"])
def test_everything_but_the_shell_has_both_tones_and_not_the_page_s_own(desktop, players, sandbox):
    players.start(players.commands["a"])
    players.start(players.commands["b"])
    open_call_page(desktop, "action=start&tone=880",
                   extra_env={"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"} if sandbox == "off" else None)
    wait_for_report(desktop, "started")
    started = reports_of(desktop, "samples")
    report, left, right = fresh_samples(desktop, (started[-1]["frames"] if started else 0) + 48000)
    assert report["smallest"] >= 1920
    assert amplitude(left, 440) > 0.2 and amplitude(right, 440) > 0.2
    assert amplitude(left, 660) > 0.2 and amplitude(right, 660) > 0.2
    assert amplitude(left, 880) < 0.01, "the page's own tone was captured"


def test_a_frame_of_another_site_can_neither_stop_list_nor_start(desktop, players):
    players.start(players.commands["a"])
    open_call_page(desktop, "action=start&frames=1")
    wait_for_report(desktop, "started")
    intruder = wait_for_report(desktop, "intruder")
    assert intruder["found"] == "none"
    # The page's own capture of everything ran on through the frame's attempts: a whole second of
    # frames came in the 3 s after, and the player is still in them.
    assert intruder["frames"] >= 48000
    assert reports_of(desktop, "ended") == []
    report, left, right = fresh_samples(desktop, reports_of(desktop, "samples")[-1]["frames"] + 24000)
    assert amplitude(left, 440) > 0.2 and amplitude(right, 440) > 0.2


def test_one_application_alone_has_only_its_tone(desktop, players):
    a = players.start(players.commands["a"])
    players.start(players.commands["b"])
    open_call_page(desktop, "action=start&source=player-a:%d&tone=880" % a)
    wait_for_report(desktop, "started")
    report, left, right = fresh_samples(desktop, 72000)
    assert amplitude(left, 440) > 0.2 and amplitude(right, 440) > 0.2
    assert amplitude(left, 660) < 0.01
    assert amplitude(left, 880) < 0.01


def test_a_player_that_starts_during_the_capture_is_heard_within_a_second(desktop, players):
    players.start(players.commands["a"])
    open_call_page(desktop, "action=start")
    wait_for_report(desktop, "started")
    report, left, _ = fresh_samples(desktop, 48000)
    assert amplitude(left, 660) < 0.01
    players.start(players.commands["b"])
    # A second of audio later, the last half second holds the new player.
    report, left, _ = fresh_samples(desktop, report["frames"] + 48000)
    assert amplitude(left, 660) > 0.2
    assert amplitude(left, 440) > 0.2


# A daemon that is gone breaks the connection at once; one that stops answering is noticed by the
# capture's own pings within a few seconds.
@pytest.mark.parametrize("stop, text", [(signal.SIGKILL, "PipeWire stopped the computer audio recording"),
                                        (signal.SIGSTOP, "PipeWire did not answer")])
def test_a_pipewire_that_goes_away_ends_the_capture_with_its_text(desktop, pipewire, players, stop, text):
    players.start(players.commands["a"])
    open_call_page(desktop, "action=start")
    wait_for_report(desktop, "started")
    fresh_samples(desktop, 24000)
    os.kill(pipewire.daemon.pid, stop)
    try:
        stopped = time.monotonic()
        ended = wait_for_report(desktop, "ended", timeout=15)
        assert ended["reason"] == text
        assert time.monotonic() - stopped < 10
    finally:
        if stop == signal.SIGSTOP:
            os.kill(pipewire.daemon.pid, signal.SIGCONT)


class ActionsClient:
    """Calls to the shell's actions over one D-Bus connection, answered on the shell's main thread."""

    def __init__(self, desktop):
        from gi.repository import Gio
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.connection = Gio.DBusConnection.new_for_address_sync(
            desktop.session.env["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)

    def round_trip(self):
        """Seconds for one call."""
        from gi.repository import Gio
        started = time.monotonic()
        self.connection.call_sync("app.tallowby.desktop", "/app/tallowby/desktop", "org.gtk.Actions", "List",
                                  None, None, Gio.DBusCallFlags.NONE, 30000, None)
        return time.monotonic() - started

    def close(self):
        self.connection.close_sync(None)


def test_a_stopped_pipewire_holds_up_nothing_while_the_page_asks_for_sources(desktop, pipewire):
    open_call_page(desktop, "action=sources")
    wait_for_report(desktop, "sources")
    client = ActionsClient(desktop)
    os.kill(pipewire.daemon.pid, signal.SIGSTOP)
    try:
        # The page asks twice a second throughout; each query waits for the daemon's time limit.
        slowest = 0.0
        for _ in range(24):
            time.sleep(0.25)
            slowest = max(slowest, client.round_trip())
    finally:
        os.kill(pipewire.daemon.pid, signal.SIGCONT)
        client.close()
    assert slowest < 0.2, "a D-Bus call took %.3f s while PipeWire was stopped" % slowest
    desktop.shell.check_running()

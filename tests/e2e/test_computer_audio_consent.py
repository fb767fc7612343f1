"""The user's say over computer audio, on the real shell with a headless PipeWire: a call page's
first start asks over its window and nothing reaches the page before the answer; Don't Allow
rejects the page's start; Allow lets the samples flow, is written down and is not asked again;
while the capture runs the tab's header says so, and its Stop ends the capture."""

import json
import os
import time

from e2e_harness.looks import sharing_stop_button
from e2e_harness.waiting import wait_for
from test_computer_audio import players, reports_of, wait_for_report  # noqa: F401  (the players fixture)

PAGE = "/call/audio?action=start&samples=counts"


def open_page(desktop):
    desktop.service.call("DELETE", "/__test/audio-reports")
    desktop.home.write_last_url(desktop.service.url(PAGE))
    desktop.start_shell()
    return desktop.wait_for_tab("Call audio")


def nothing_reached_the_page(desktop):
    return [r for r in desktop.service.audio_reports() if r.get("kind") in ("started", "samples", "sound")]


def test_the_first_start_asks_and_don_t_allow_rejects_it(desktop, pipewire):
    tab = open_page(desktop)
    dialog = desktop.wait_for_dialog(tab)
    wait_for_report(desktop, "loaded")
    time.sleep(2)
    assert nothing_reached_the_page(desktop) == [], "the capture ran before the user answered"

    desktop.display.key(dialog.wid, "Escape")  # dismissing is Don't Allow
    failed = wait_for_report(desktop, "failed")
    assert failed["message"] == "The user did not allow capturing the computer's audio."
    desktop.wait_until_gone(dialog)
    assert nothing_reached_the_page(desktop) == []
    assert not os.path.exists(desktop.home.computer_audio_path)


def test_allow_is_kept_and_the_header_shows_the_capture_until_its_stop(desktop, players):
    players.start(players.commands["a"])
    tab = open_page(desktop)
    dialog = desktop.wait_for_dialog(tab)
    # Don't Allow is the default button; Allow is the next.
    desktop.display.key(dialog.wid, "Tab", "Return")
    wait_for_report(desktop, "started")
    wait_for(lambda: [r for r in reports_of(desktop, "samples") if r["frames"] > 0], what="samples in the page",
             check=desktop.shell.check_running)
    with open(desktop.home.computer_audio_path, encoding="utf-8") as f:
        assert json.load(f) == {"allowed": [desktop.service.base_url]}
    assert os.stat(desktop.home.computer_audio_path).st_mode & 0o777 == 0o600

    stop = wait_for(lambda: sharing_stop_button(desktop.screenshot("sharing"), tab),
                    what="the header's Stop of the computer-audio item", check=desktop.shell.check_running)
    desktop.click_until(stop, lambda: reports_of(desktop, "ended"), what="the page told the capture ended")
    assert reports_of(desktop, "ended")[-1]["reason"] == "The user stopped sharing the computer's audio."
    wait_for(lambda: sharing_stop_button(desktop.screenshot("not-sharing"), tab) is None,
             what="the header without the computer-audio item", check=desktop.shell.check_running)

    # The next page load of the origin starts without a question.
    desktop.shell.stop()
    tab = open_page(desktop)
    wait_for_report(desktop, "started")
    assert desktop.dialogs() == []


def shell_threads_and_memory(pid):
    """The threads of the shell process and its resident memory in MiB."""
    threads = len(os.listdir("/proc/%d/task" % pid))
    with open("/proc/%d/status" % pid, encoding="utf-8") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return threads, rss / 1024.0


def test_a_burst_of_starts_keeps_threads_memory_and_the_main_loop_steady(desktop, players):
    from test_computer_audio import ActionsClient
    players.start(players.commands["a"])
    desktop.home.allow_computer_audio(desktop.service.base_url)
    desktop.service.call("DELETE", "/__test/audio-reports")
    desktop.home.write_last_url(desktop.service.url("/call/audio?action=start&samples=counts&burst=200&delay=3000"))
    desktop.start_shell()
    wait_for_report(desktop, "started")
    pid = desktop.shell.pid
    time.sleep(1)
    threads_before, memory_before = shell_threads_and_memory(pid)
    client = ActionsClient(desktop)
    most_threads, slowest = threads_before, 0.0
    try:
        while not reports_of(desktop, "burst"):
            desktop.shell.check_running()
            slowest = max(slowest, client.round_trip())
            most_threads = max(most_threads, shell_threads_and_memory(pid)[0])
            time.sleep(0.05)
        for _ in range(20):  # the teardowns that follow the last start
            slowest = max(slowest, client.round_trip())
            most_threads = max(most_threads, shell_threads_and_memory(pid)[0])
            time.sleep(0.05)
    finally:
        client.close()
    assert reports_of(desktop, "burst")[-1]["outcome"] == "started"
    threads_after, memory_after = shell_threads_and_memory(pid)
    assert most_threads <= threads_before + 8, "%d threads during the burst, %d before" % (most_threads, threads_before)
    assert threads_after <= threads_before + 2, "%d threads after the burst, %d before" % (threads_after, threads_before)
    assert memory_after <= memory_before + 60, "%.0f MiB after the burst, %.0f MiB before" % (memory_after, memory_before)
    assert slowest < 0.2, "a D-Bus call took %.3f s during the burst" % slowest
    # The capture of the last start runs.
    frames = reports_of(desktop, "samples")[-1]["frames"]
    wait_for(lambda: reports_of(desktop, "samples")[-1]["frames"] > frames + 24000, what="samples after the burst",
             check=desktop.shell.check_running)

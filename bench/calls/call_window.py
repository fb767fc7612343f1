"""The call window on a private display, session bus and headless PipeWire, against the fake
service's call room: how long the call window takes from the user's answer to its page loaded
(the page's first report from the browser), and the CPU of the shell's process tree (the shell, its
web processes and the call window's browser) while the call page receives an "everything" capture
of two tone players, with pw-record of the same sink measured in the same run. Run by
bench/calls/run."""

import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "audio"))
from e2e_harness import pipewire  # noqa: E402
from e2e_harness.waiting import wait_for  # noqa: E402

from shell_capture import Bench, measure  # noqa: E402
from side_by_side import cpu_seconds  # noqa: E402

CHROMIUM = "/usr/bin/chromium"


def reports(service, kind, **match):
    return [r for r in service.audio_reports() if r.get("kind") == kind and all(r.get(k) == v for k, v in match.items())]


def browser_path(base, env):
    """A `chromium` first on PATH: Debian's with fake camera and microphone and none of its calls
    to Google's services (the machine has no network)."""
    directory = os.path.join(base, "browser-bin")
    os.makedirs(directory, exist_ok=True)
    wrapper = os.path.join(directory, "chromium")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec %s --use-fake-device-for-media-stream --disable-background-networking "
                "--disable-component-update --disable-sync --password-store=basic \"$@\"\n" % CHROMIUM)
    os.chmod(wrapper, 0o755)
    return directory + ":" + env.get("PATH", "/usr/bin:/bin")


def open_call(desktop, query, path_variable):
    """Starts the shell on the call room, answers the offer, and returns the seconds from the
    answer to the call page's first report from the browser."""
    desktop.stop_all()
    desktop.service.call("DELETE", "/__test/audio-reports")
    desktop.home.write_last_url(desktop.service.url("/call/room?" + query))
    desktop.start_shell(extra_env={"TALLOWBY_DESKTOP_SESSION": desktop.service.new_session(), "PATH": path_variable})
    tab = desktop.wait_for_tab("Call room")
    dialog = desktop.wait_for_dialog(tab)
    answered = time.monotonic()
    desktop.display.key(dialog.wid, "Return")
    wait_for(lambda: reports(desktop.service, "room", engine="chromium"), timeout=60,
             what="the call page in the call window")
    return time.monotonic() - answered


def pw_record_share(env, seconds):
    process = subprocess.Popen(["pw-record", "--target", pipewire.SINK, "-P", "{ stream.capture.sink = true }",
                                "/dev/null"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        own0, wall0 = cpu_seconds(process.pid), time.monotonic()
        time.sleep(seconds)
        return (cpu_seconds(process.pid) - own0) / (time.monotonic() - wall0)
    finally:
        process.terminate()
        process.wait()


def main():
    if not os.access(CHROMIUM, os.X_OK):
        sys.exit("chromium is not installed (scripts/install-deps installs it)")
    shell_binary = sys.argv[1]
    runs = int(os.environ.get("RUNS", "5"))
    seconds = int(os.environ.get("SECONDS_EACH", "20"))
    bench = Bench(shell_binary, "tallowby-bench-calls-")
    service, desktop, sound = bench.service, bench.desktop, bench.sound
    path_variable = browser_path(bench.base, bench.session.env)
    try:
        starts = []
        for run in range(runs):
            starts.append(open_call(desktop, "", path_variable))
            print("start %d: %.2f s from the answer to the call page" % (run + 1, starts[-1]))
            sys.stdout.flush()
        print("call window start: median %.2f s, min %.2f s, max %.2f s (%d runs; every start has a fresh shell, "
              "the browser's profile is kept)" % (statistics.median(starts), min(starts), max(starts), runs))

        bench.play_two_tones()

        open_call(desktop, "action=none", path_variable)
        wait_for(lambda: reports(service, "call-connected"), what="the call's connection")
        idle, _ = measure(desktop, seconds)
        open_call(desktop, "action=start&samples=counts", path_variable)
        wait_for(lambda: reports(service, "started"), what="the capture's start")
        wait_for(lambda: reports(service, "call-connected"), what="the call's connection")
        capturing, shares = measure(desktop, seconds)
        recording = pw_record_share(sound.env, seconds)
        print("shell and call window, call connected, two players: %.2f%% of one core without a capture, %.2f%% "
              "with one (the capture and its delivery add %.2f%%); pw-record alone: %.2f%%"
              % (100 * idle, 100 * capturing, 100 * (capturing - idle), 100 * recording))
        print("  with a capture: %s" % ", ".join("%s %.2f%%" % (name.split()[0], 100 * share)
                                                 for name, share in sorted(shares.items()) if share > 0.0005))
    finally:
        bench.stop()


if __name__ == "__main__":
    main()
